#!/usr/bin/env bash
# A stack of pages into one document through the SANE bridge against SANE's
# own front end and the usual tools: vyrscan --combine (the library, the
# bridge, each page's Group 4 data written while it arrives and copied into
# the document) against scanimage --batch of the same pages, tiffcp -c g4
# of them, and for the PDF img2pdf of that (which embeds Group 4 without
# coding it again when a page is one strip, so tiffcp writes one strip a
# page: its fastest path). SANE's "test" backend is the device, alone in a
# private configuration; 20 pages from its flatbed, one per start on both
# sides. Whole processes, pinned to the same cores, interleaved pairs,
# medians (bench/compare_lib.sh), the default Pref.ini. Target: at most 1.0.
# Every run is bounded (the test backend can hang in sane_exit under load):
# a hung pair is left out and its count said.
#
#   bench/sane_stack_vs_scanimage.sh [BUILD_DIR]    (default: build)
#   PAIRS=N (default 7), PAGES=N (default 20), DPI=N (default 300), MM=N square side (default 200)
. "$(dirname "$0")/compare_lib.sh"
pages=${PAGES:-20}
dpi=${DPI:-300}
mm=${MM:-200}
vyrscan=$build/bin/vyrscan
need "$vyrscan" "$build/lib/twain_32/sane.ds" -- scanimage tiffcp img2pdf taskset

sane_test_device sane_stack_vs_scanimage "$dpi" "$mm"
mkdir -p "$work/peer"

kind=pdf
ours() {
    rm -f "$work/ours.$kind"
    run_ms_bounded 30 "$vyrscan" --app-dir "$work/app" --out "$work" --pages "$pages" --no-progress \
        --source 'Noname frontend-tester (test:0)' --combine "$work/ours.$kind"
}
peer() {
    local last="tiffcp -c g4 -r 1000000 '$work'/peer/p*.tif '$work/peer.tif'"
    [ "$kind" = pdf ] && last+=" && img2pdf '$work/peer.tif' -o '$work/peer.pdf'"
    rm -f "$work"/peer/* "$work"/peer.*
    run_ms_bounded 30 sh -c "scanimage -d test:0 --format=tiff --mode=Gray --depth=1 --test-picture=Grid \
        --resolution=$dpi -x $mm -y $mm --batch='$work/peer/p%02d.tif' --batch-count=$pages && $last"
}

px=$(awk -v d="$dpi" -v m="$mm" 'BEGIN { printf "%d", m * d / 25.4 }')
stack="$pages pages ${px}x${px} at ${dpi} dpi"
echo "test backend Grid, $stack, 1 bit, flatbed; pinned to cores $CPUS; $n pairs"
compare_row "vyrscan --combine PDF via sane.ds / scanimage --batch + tiffcp -c g4 + img2pdf" "$stack" \
    "$(pairs "$n" ours peer)" 1.0
kind=tif
compare_row "vyrscan --combine TIFF via sane.ds / scanimage --batch + tiffcp -c g4" "$stack" \
    "$(pairs "$n" ours peer)" 1.0
