#!/usr/bin/env bash
# A scan through the SANE bridge against SANE's own front end on the same
# device and settings: vyrscan (the library, the bridge, Group 4 TIFF
# written while the page arrives) against scanimage writing a TIFF that
# tiffcp then codes as Group 4. SANE's "test" backend is the device, alone
# in a private configuration, at its largest page. Whole processes, pinned
# to the same cores, interleaved pairs, medians (bench/compare_lib.sh).
# Target: at most 1.05 at the default Pref.ini (the setting users keep);
# SleepTime 0 is reported beside it. Every run is bounded (SANE's test
# backend can hang in sane_exit under load): a hung pair is left out and
# its count said.
#
#   bench/sane_vs_scanimage.sh [BUILD_DIR]    (default: build)
#   PAIRS=N (default 7), DPI=N (default 1200), MM=N square side (default 200)
. "$(dirname "$0")/compare_lib.sh"
dpi=${DPI:-1200}
mm=${MM:-200}
vyrscan=$build/bin/vyrscan
need "$vyrscan" "$build/lib/twain_32/sane.ds" -- scanimage tiffcp taskset

sane_test_device sane_vs_scanimage "$dpi" "$mm"

sleep_zero=0
ours() {
    # The library writes SleepTime back as at least 100 when it ends.
    [ "$sleep_zero" = 1 ] && printf '[THREAD_INI]\nSleepTime=0\n' >"$work/app/Pref.ini"
    # A numbered name, as a scan normally takes (a fixed name goes through a
    # temporary file that is coded again at the end).
    rm -f "$work"/ours*.tif
    run_ms_bounded 60 "$vyrscan" --app-dir "$work/app" --out "$work" --name ours001 --no-progress \
        --source 'Noname frontend-tester (test:0)'
}
peer() {
    run_ms_bounded 60 sh -c "scanimage -d test:0 --format=tiff --mode=Gray --depth=1 --test-picture=Grid \
        --resolution=$dpi -x $mm -y $mm >'$work/peer-raw.tif' && tiffcp -c g4 '$work/peer-raw.tif' '$work/peer.tif'"
}

px=$(awk -v d="$dpi" -v m="$mm" 'BEGIN { printf "%d", m * d / 25.4 }')
page="${px}x${px} at ${dpi} dpi"
echo "test backend Grid, $page, 1 bit; pinned to cores $CPUS; $n pairs"
compare_row "vyrscan via sane.ds / scanimage + tiffcp -c g4 (default Pref.ini)" "$page" "$(pairs "$n" ours peer)" 1.05
sleep_zero=1
compare_row "vyrscan via sane.ds / scanimage + tiffcp -c g4 (SleepTime 0, reported)" "$page" "$(pairs "$n" ours peer)" -
