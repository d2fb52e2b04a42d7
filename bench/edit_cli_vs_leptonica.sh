#!/usr/bin/env bash
# Editing as a user runs it, whole processes: pelorin-cli edit (load, one
# operation, Group 4 TIFF save) against leptonica_edit_peer doing the same
# with leptonica (pixRead, the operation, pixWrite IFF_TIFF_G4), on the same
# 14400-wide Group 4 drawing (10800 rows in quick mode, 40000 in full), both
# writing into the same folder. Beside the in-process rows of
# edit_vs_leptonica_bench. Interleaved pairs, medians, pinned to CPUS
# (bench/compare_lib.sh). Target: at most 0.45 for each operation.
#
#   bench/edit_cli_vs_leptonica.sh [BUILD_DIR]    (default: build)
. "$(dirname "$0")/compare_lib.sh"
cli=$build/bin/pelorin-cli
peer_program=$build/bin/leptonica_edit_peer
need "$cli" "$peer_program" "$build/bin/drawgen_g4_peer"

work=$(mktemp -d "${TMPDIR:-/tmp}/edit_cli_vs_leptonica-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
height=$([ "${QUICK:-0}" = 1 ] && echo 10800 || echo 40000)
"$build/bin/drawgen_g4_peer" 14400 "$height" 400 3 "$work/in.tif"

ours_args=()
peer_args=()
ours() { run_ms "$cli" edit "$work/in.tif" -o "$work/ours.tif" --to tif "${ours_args[@]}"; }
peer() { run_ms "$peer_program" "$work/in.tif" "$work/peer.tif" "${peer_args[@]}"; }

echo "pinned to cores $CPUS; $n pairs each"
row() {
    local name=$1
    compare_row "pelorin-cli edit $name / leptonica, whole processes" "14400x$height" "$(pairs "$n" ours peer)" 0.45
}
ours_args=(--rotate-right); peer_args=(right); row "turn right"
ours_args=(--rotate-180); peer_args=(180); row "turn 180"
ours_args=(--angle 2); peer_args=(angle 2); row "2 deg"
ours_args=(--despeckle 6); peer_args=(despeckle 6); row "despeckle 6"
