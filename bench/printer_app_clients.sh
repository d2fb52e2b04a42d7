#!/usr/bin/env bash
# CLIENTS (default 20) IPP clients print an A4 drawing page at 300 dpi to one
# printer of vyr-printer-app at the same moment, plotsrv storing the jobs;
# each client is ipptool in a loop that asks again after a busy answer, as
# CUPS does (the framework takes one streamed raster job at a time; JPEG is
# spooled and taken at once). Prints the jobs the server stored complete, the
# wall time, the throughput and the app's peak memory (VmHWM); exits 1 when a
# job is missing. Not a bench/compare row: there is no peer.
#
#   bench/printer_app_clients.sh [BUILD_DIR]      (default: build)
#   CLIENTS=N, FORMAT=pwg|jpeg (default pwg)
. "$(dirname "$0")/compare_lib.sh"
. "$(dirname "$0")/printer_app_lib.sh"
app=$build/bin/vyr-printer-app
plotsrv=$build/bin/plotsrv
clients=${CLIENTS:-20}
format=${FORMAT:-pwg}
need "$app" "$plotsrv" -- gs ipptool taskset

bench_workdir printer_app_clients
{
    echo '%!PS'
    echo '<< /PageSize [595 842] >> setpagedevice 3 setlinewidth 30 30 535 782 rectstroke'
    echo '1 setlinewidth 0 20 560 { dup 30 moveto 812 lineto stroke } for'
    echo '0 30 800 { 30 exch moveto 535 0 rlineto stroke } for'
    echo '/Helvetica findfont 12 scalefont setfont 380 40 moveto (BRACKET B-77 SHEET 1/1) show showpage'
} >"$work/page.ps"
case $format in
pwg)
    mime=image/pwg-raster
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pwgraster -r300 -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
        -sOutputFile="$work/page" "$work/page.ps"
    ;;
jpeg)
    mime=image/jpeg
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeggray -r300 -sOutputFile="$work/page" "$work/page.ps"
    ;;
*) echo "FORMAT is pwg or jpeg" >&2; exit 2 ;;
esac
start_printer_app --spool "$work/spool"
print_test "$work/print.test" "$mime" iso_a4_210x297mm

# One client: asks until the job is taken (a busy answer fails the test
# file), at most 3000 times; its retries go to its own file.
client() {
    local tries=0
    until ipptool -T 60 -f "$work/page" "$printer_uri" "$work/print.test" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 3000 ] || { echo "client $1 gave up" >&2; return 1; }
        sleep 0.02
    done
    echo $tries >"$work/tries.$1"
}

start=$(now_ns)
client_pids=()
for ((c = 1; c <= clients; c++)); do
    client $c &
    client_pids+=($!)
done
failed=0
for p in "${client_pids[@]}"; do wait "$p" || failed=1; done
# Spooled jobs are taken before they are sent: wait until the server has them.
for ((i = 0; i < 6000; i++)); do
    stored=$(grep -l '^Complete=1' "$work"/spool/job-*.ini 2>/dev/null | wc -l)
    [ "$stored" -ge "$clients" ] && break
    sleep 0.01
done
end=$(now_ns)
retries=$(cat "$work"/tries.* 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
peak=$(awk '/^VmHWM/ { print $2, $3 }' "/proc/$app_pid/status")
awk -v c="$clients" -v s="$stored" -v ns=$((end - start)) -v r="$retries" -v m="$peak" -v f="$format" -v cpus="$CPUS" \
    'BEGIN { t = ns / 1e9; printf "%d clients, an A4 page at 300 dpi as %s each, pinned to cores %s: %d of %d jobs stored complete in %.2f s, %.1f jobs/s; %d busy answers asked again; vyr-printer-app peak memory (VmHWM) %s\n", c, f, cpus, s, c, t, s / t, r, m }'
[ "$failed" = 0 ] && [ "$stored" -ge "$clients" ]
