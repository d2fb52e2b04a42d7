#!/usr/bin/env bash
# An A0 drawing page at 400 dpi as PWG raster (8-bit gray, 13 244 x 18 708),
# printed with ipptool Print-Job to vyr-printer-app, which thresholds it,
# codes it with Group 4 and sends it to plotsrv --discard (ipptool ends once
# the job is on the server), against tiffcp -c g4 coding the same page from
# an uncompressed 1-bit TIFF and socat sending the result to a discarding
# socat listener: whole processes, pinned to the same cores. Interleaved
# pairs, medians (bench/compare_lib.sh). Target: ours at most the peer's
# time (ratio <= 1.0).
#
#   bench/printer_app_vs_tiffcp.sh [BUILD_DIR]     (default: build)
#   PAIRS=N (default 7)
. "$(dirname "$0")/compare_lib.sh"
. "$(dirname "$0")/printer_app_lib.sh"
app=$build/bin/vyr-printer-app
plotsrv=$build/bin/plotsrv
need "$app" "$plotsrv" -- gs ipptool tiffcp socat taskset python3

bench_workdir printer_app_vs_tiffcp
# The page: a frame, a title block, a grid of lines and circles, text.
{
    echo '%!PS'
    echo '<< /PageSize [2383.94 3370.39] >> setpagedevice 6 setlinewidth 60 60 2264 3250 rectstroke'
    echo '2 setlinewidth 0 80 2300 { dup 60 moveto 3310 lineto stroke } for'
    echo '0 120 3300 { 60 exch moveto 2324 0 rlineto stroke } for'
    echo '200 400 2200 { 200 400 3200 { 1 index exch 60 0 360 arc stroke } for pop } for'
    echo '/Helvetica findfont 40 scalefont setfont 1600 100 moveto (PUMP HOUSING A-1042 SHEET 1/1) show showpage'
} >"$work/page.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r400 -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
    -sOutputFile="$work/page.pwg" "$work/page.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r400 -sOutputFile="$work/page-g4.tif" "$work/page.ps"
tiffcp -c none "$work/page-g4.tif" "$work/page.tif"
cat "$work/page.pwg" "$work/page.tif" >/dev/null

start_printer_app --discard
print_test "$work/print.test" image/pwg-raster iso_a0_841x1189mm

socat_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
taskset -c "$CPUS" socat -u -b 1048576 "TCP4-LISTEN:$socat_port,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null,wronly &
pids+=($!)
sleep 0.3

ours() { run_ms ipptool -T 120 -f "$work/page.pwg" "$printer_uri" "$work/print.test"; }
code_and_send() {
    tiffcp -c g4 "$work/page.tif" "$work/peer.tif" && socat -u -b 1048576 "OPEN:$work/peer.tif" "TCP4:127.0.0.1:$socat_port"
}
peer() { run_ms bash -c "$(declare -f code_and_send); work='$work' socat_port=$socat_port code_and_send"; }

echo "an A0 page at 400 dpi, $(stat -c %s "$work/page.pwg") bytes of PWG raster; pinned to cores $CPUS; $n pairs"
compare_row "PWG raster Print-Job through vyr-printer-app to plotsrv / tiffcp -c g4 + socat, whole processes" \
    "A0 400 dpi" "$(pairs "$n" ours peer)" 1.0
