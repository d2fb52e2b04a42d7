#!/bin/sh
# Thumbnail of a wide-format Group 4 scan: pelorin-cli (LoadPage and the
# fit-to-700 reduced render, written as PGM) against vipsthumbnail on the
# same file, in the same run, best of a few repetitions each.
#
#   bench/viewer_load_vs_vips.sh [BUILD_DIR]     (default: build)
#   REPS=N                                       repetitions (default 5)
set -eu

build=${1:-build}
reps=${REPS:-5}
drawgen=$build/bin/drawgen
cli=$build/bin/pelorin-cli
for tool in "$drawgen" "$cli"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done
for tool in tiffcp vipsthumbnail; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/viewer_load_vs_vips-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$drawgen" --width 14400 --height 10800 --dpi 400 -o "$work/plain.tif"
tiffcp -c g4 "$work/plain.tif" "$work/x.tif"
rm -f "$work/plain.tif"

now_ns() { date +%s%N; }

# Best wall time in milliseconds of reps runs of the command.
best_ms() {
    best=
    i=0
    while [ "$i" -lt "$reps" ]; do
        start=$(now_ns)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(now_ns)
        t=$(( (end - start) / 1000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
        i=$((i + 1))
    done
    awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

vips_ms=$(best_ms vipsthumbnail "$work/x.tif" --size 700 -o "$work/vips.pgm")
ours_ms=$(best_ms "$cli" render "$work/x.tif" "$work/ours.pgm" --fit 700x700)

echo "page: 14400 x 10800, 400 dpi, Group 4 ($(wc -c <"$work/x.tif") bytes); best of $reps"
echo "vipsthumbnail --size 700            ${vips_ms} ms"
echo "pelorin-cli render --fit 700x700    ${ours_ms} ms"
awk -v o="$ours_ms" -v v="$vips_ms" 'BEGIN { printf "ratio pelorin-cli / vipsthumbnail: %.3f (target at most 0.1)\n", o / v }'
