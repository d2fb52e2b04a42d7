#!/usr/bin/env bash
# Pelorin as a person starts it, against vipsthumbnail, whole processes on
# the same 14400 x 40000 Group 4 drawing (400 dpi, coded by tiffcp -c g4):
# process start to the first frame Qt painted (pelorin_first_frame: the
# program's own start-up, Qt offscreen) against vipsthumbnail --size 700 to
# PGM at its fastest concurrency here (1, 2, 4 and its default are tried; the
# default is reported too). Interleaved pairs, medians, pinned to CPUS.
#
#   bench/previewer_vs_vips.sh [BUILD_DIR]     (default: build)
#   PAIRS=N (default 7)
. "$(dirname "$0")/compare_lib.sh"
drawgen=$build/bin/drawgen
first=$build/bin/pelorin_first_frame
need "$drawgen" "$first" -- tiffcp vipsthumbnail

work=$(mktemp -d "${TMPDIR:-/tmp}/previewer_vs_vips-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work

page=14400x40000
"$drawgen" --width 14400 --height 40000 --dpi 400 -o "$work/plain.tif"
tiffcp -c g4 "$work/plain.tif" "$work/x.tif"
rm -f "$work/plain.tif"
echo "pinned to cores $CPUS; $n pairs each"

ours() { run_ms "$first" -d "$build/share/vyr" "$work/x.tif"; }
fastest_vips "$work/x.tif"
compare_row "start to first painted frame, Pelorin (Qt offscreen) / vipsthumbnail --size 700 (${best#vips_})" \
    "$page" "$(pairs "$n" ours "$best")" 0.25
[ "$best" != vips_default ] &&
    compare_row "start to first painted frame, Pelorin / vipsthumbnail (default concurrency)" "$page" \
        "$(pairs "$n" ours vips_default)" -
exit 0
