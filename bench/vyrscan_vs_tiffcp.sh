#!/usr/bin/env bash
# Scanning as a user runs it, whole processes: vyrscan scanning a generated
# 14400 x 47244 page (36 in x 3000 mm at 400 dpi, fixed form) from the
# simulated W-10 to Group 4 TIFF, against the fair peer: one process
# (drawgen_g4_peer) that draws the same rows and codes them with libtiff's
# Group 4 encoder into one strip, with no file between, in the same folder.
# At the default Pref.ini (the setting users keep) and at SleepTime 0, both
# with targets; the older two-process peer (drawgen writing the page
# uncompressed, then tiffcp -c g4) is reported beside them.
# Interleaved pairs, medians, pinned to CPUS (bench/compare_lib.sh).
#
#   bench/vyrscan_vs_tiffcp.sh [BUILD_DIR]       (default: build)
#   PAIRS=N (default 7, at least 11)
. "$(dirname "$0")/compare_lib.sh"
vyrscan=$build/bin/vyrscan
drawgen=$build/bin/drawgen
g4peer=$build/bin/drawgen_g4_peer
need "$vyrscan" "$drawgen" "$g4peer" -- tiffcp

work=$(mktemp -d "${TMPDIR:-/tmp}/vyrscan_vs_tiffcp-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/app" "$work/out" "$work/scans"
# A Windows directory with the manager and the W-10 alone: the scan is
# measured, not the discovery of the other sources (the SANE bridge asks
# every SANE backend for its devices, which can take seconds).
mkdir -p "$work/windows/twain_32"
ln -s "$(cd "$build" && pwd)/lib/Twain_32.dll" "$work/windows/Twain_32.dll"
ln -s "$(cd "$build" && pwd)/lib/twain_32/vyrw10.ds" "$work/windows/twain_32/vyrw10.ds"
export VYR_WINDIR=$work/windows
# Size mode 1: 36 in across, 3000 mm long; sheet 0 is drawgen's seed 1.
printf '[Source]\nSizeMode=1\n' >"$work/w10.ini"
export VYR_W10_CONFIG=$work/w10.ini

sleep_time=0
naming="--name page001"
ours() {
    # The library writes SleepTime back (at least 100) when it ends.
    if [ "$sleep_time" = default ]; then rm -f "$work/app/Pref.ini"; else
        printf '[THREAD_INI]\nSleepTime=%s\n' "$sleep_time" >"$work/app/Pref.ini"; fi
    # A fixed name would send the page through a temporary TIFF copied row
    # by row at the end; a numbered name in an emptied folder is written once.
    rm -f "$work/scans"/*
    run_ms "$vyrscan" --app-dir "$work/app" --out "$work/scans" --size 36in --length 3000 --fixed-form \
        $naming --no-progress
}
peer() { run_ms "$g4peer" 14400 47244 400 1 "$work/out/g4.tif"; }
two_process_peer() {
    run_ms sh -c "'$drawgen' --width 14400 --height 47244 --dpi 400 --seed 1 -o '$work/out/plain.tif' &&
                  tiffcp -c g4 '$work/out/plain.tif' '$work/out/g4.tif'"
}

least_pairs 11
echo "pinned to cores $CPUS; $n pairs each"
sleep_time=default
compare_row "vyrscan / one-process libtiff Group 4 writer, whole processes (default Pref.ini)" 14400x47244 \
    "$(pairs "$n" ours peer)" 0.70
sleep_time=0
compare_row "vyrscan / one-process libtiff Group 4 writer, whole processes (SleepTime 0)" 14400x47244 \
    "$(pairs "$n" ours peer)" 0.60
compare_row "vyrscan / drawgen + tiffcp -c g4, whole processes (SleepTime 0, reported)" 14400x47244 \
    "$(pairs "$n" ours two_process_peer)" -
# A fixed name takes the design's temporary route: the page is coded to a
# temporary TIFF and copied row by row (decoded and coded again) at the end.
sleep_time=0
naming="--fixed-name --name page"
compare_row "vyrscan --fixed-name (temporary route) / one-process libtiff Group 4 writer (SleepTime 0)" 14400x47244 \
    "$(pairs "$n" ours peer)" -
