#!/usr/bin/env bash
# The previewer's core as a user runs it, whole processes on the same Group 4
# file (a 400 dpi drawgen drawing, coded by tiffcp -c g4):
#   - pelorin-cli render --fit 700x700 (LoadPage and the first fit render,
#     written as PGM) against vipsthumbnail --size 700 to PGM, at vips's
#     fastest concurrency on these cores (1, 2, 4 and its default are tried;
#     the default is reported too);
#   - pelorin-cli info (InspectPage: every row decoded, none kept) against
#     tiffinfo -D (the directory and the image data read), on the pinned
#     cores and with both on one core.
# pelorin-cli uses the pinned cores (its strips are decoded at once); the
# same runs on one thread (VYR_THREADS=1) are reported, and the load of the
# page as one strip, as vyrscan writes it (its lines decoded by one thread,
# painted by the others).
# Interleaved pairs, medians, pinned to CPUS (bench/compare_lib.sh).
#
#   bench/viewer_load_vs_vips.sh [BUILD_DIR]     (default: build)
#   PAIRS=N (default 7, at least 11), QUICK=1: the 14400 x 10800 page only
. "$(dirname "$0")/compare_lib.sh"
drawgen=$build/bin/drawgen
cli=$build/bin/pelorin-cli
need "$drawgen" "$cli" -- tiffcp tiffinfo vipsthumbnail

work=$(mktemp -d "${TMPDIR:-/tmp}/viewer_load_vs_vips-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

heights="10800 40000"
[ "${QUICK:-0}" = 1 ] && heights=10800
least_pairs 11
echo "pinned to cores $CPUS; $n pairs each"
for h in $heights; do
    page="14400x$h"
    "$drawgen" --width 14400 --height "$h" --dpi 400 -o "$work/plain.tif"
    tiffcp -c g4 "$work/plain.tif" "$work/x.tif"
    tiffcp -c g4 -r "$h" "$work/plain.tif" "$work/one.tif"
    rm -f "$work/plain.tif"

    ours_render() { run_ms "$cli" render "$work/x.tif" "$work/ours.pgm" --fit 700x700; }
    fastest_vips "$work/x.tif"
    compare_row "load + fit render, pelorin-cli / vipsthumbnail --size 700 (${best#vips_})" "$page" \
        "$(pairs "$n" ours_render "$best")" 0.07
    [ "$best" != vips_default ] &&
        compare_row "load + fit render, pelorin-cli / vipsthumbnail (default concurrency)" "$page" \
            "$(pairs "$n" ours_render vips_default)" -

    ours_render_1() { VYR_THREADS=1 ours_render; }
    compare_row "load + fit render, pelorin-cli one thread / vipsthumbnail --size 700 (${best#vips_}) (reported)" \
        "$page" "$(pairs "$n" ours_render_1 "$best")" -
    ours_render_one() { run_ms "$cli" render "$work/one.tif" "$work/ours.pgm" --fit 700x700; }
    vips_file=$work/one.tif
    compare_row "load + fit render of one strip, pelorin-cli / vipsthumbnail --size 700 (${best#vips_}) (reported)" \
        "$page" "$(pairs "$n" ours_render_one "$best")" -
    vips_file=$work/x.tif

    ours_info() { run_ms "$cli" info "$work/x.tif"; }
    ours_info_1() { VYR_THREADS=1 ours_info; }
    tiffinfo_d() { run_ms tiffinfo -D "$work/x.tif"; }
    compare_row "pelorin-cli info / tiffinfo -D" "$page" "$(pairs "$n" ours_info tiffinfo_d)" 0.7
    compare_row "pelorin-cli info, one thread / tiffinfo -D (reported)" "$page" "$(pairs "$n" ours_info_1 tiffinfo_d)" -
    # Both on the first pinned core alone: no second core to decode strips on.
    one_core=${CPUS%%[,-]*}
    ours_info_core() { CPUS=$one_core ours_info; }
    tiffinfo_core() { CPUS=$one_core tiffinfo_d; }
    compare_row "pelorin-cli info / tiffinfo -D, both on one core (reported)" "$page" \
        "$(pairs "$n" ours_info_core tiffinfo_core)" -
done
