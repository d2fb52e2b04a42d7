#!/usr/bin/env bash
# A job pack built and sent: vyrprint (default mode, packet protocol) turns a
# settings file of 20 data files with stamp texts, a stamp image and a stamp
# font into a pack and sends it to plotsrv --discard on loopback, against
# socat sending the same bytes (the pack a storing plotsrv received from the
# same job) to a discarding socat listener at its fastest buffer. Whole
# processes, pinned to the same cores, the data in the page cache for both;
# interleaved pairs, medians (bench/compare_lib.sh). Target: at most 1.2.
#
#   bench/job_pack_vs_socat.sh [BUILD_DIR]    (default: build)
#   PAIRS=N (default 7), FILE_MB=N per data file (default 50; 5 with VYR_BENCH_QUICK=1)
. "$(dirname "$0")/compare_lib.sh"
file_mb=${FILE_MB:-$([ "${VYR_BENCH_QUICK:-0}" = 1 ] && echo 5 || echo 50)}
vyrprint=$build/bin/vyrprint
plotsrv=$build/bin/plotsrv
need "$vyrprint" "$plotsrv" -- socat taskset python3

bench_workdir job_pack_vs_socat

head -c $((file_mb * 1024 * 1024)) /dev/urandom >"$work/data1.plt"
printf 'BM stamp\n' >"$work/stamp.bmp"
{
    printf '&&VyrJob-1.0\n[Job=Benchmark]\n'
    for i in $(seq 1 20); do
        [ "$i" = 1 ] || ln "$work/data1.plt" "$work/data$i.plt"
        printf '[File%d=%s/data%d.plt]\nStamp=On\nStamp_FontFace=DejaVu Sans\nStamp_Image=%s/stamp.bmp\n' \
            "$i" "$work" "$i" "$work"
        printf 'Stamp_Text=<%%FileName%%> <%%FileDate%%> sheet <%%FileNumber%%>, <%%Date%%>\nTextEnd\n'
    done
} >"$work/job.txt"
cat "$work"/data*.plt >/dev/null
printf '[Plotter1]\nPort=\\\\127.0.0.1\\plot\n' >"$work/printers.ini"
export VYR_PRINTERS=$work/printers.ini CUPS_SERVER=$work/no-cups.sock

start_plotsrv() {  # ports-file [--discard]
    taskset -c "$CPUS" "$plotsrv" "${@:2}" --spool "$work/spool" --status-port 0 --print-port 0 --api-port 0 \
        --ports-file "$1" >/dev/null 2>&1 &
    pids+=($!)
    for ((i = 0; i < 500; i++)); do [ -s "$1" ] && break; sleep 0.01; done
}
# The pack itself, as a storing server receives it.
start_plotsrv "$work/ports-store"
VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$work/ports-store") VYR_PORT_STATUS=$(sed -n 's/^status=//p' "$work/ports-store") \
    "$vyrprint" -p Plotter1 -f "$work/job.txt" -tmp "$work" >/dev/null 2>&1 || { echo "the job failed" >&2; exit 1; }
for ((i = 0; i < 500; i++)); do [ -s "$work/spool/job-0001.ini" ] && break; sleep 0.01; done
pack=$work/spool/job-0001.dat
start_plotsrv "$work/ports" --discard
export VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$work/ports") VYR_PORT_STATUS=$(sed -n 's/^status=//p' "$work/ports")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
taskset -c "$CPUS" socat -u -b 1048576 "TCP4-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null,wronly &
pids+=($!)
sleep 0.3

ours() { run_ms "$vyrprint" -p Plotter1 -f "$work/job.txt" -tmp "$work"; }
peer() { run_ms socat -u -b 1048576 "OPEN:$pack" "TCP4:127.0.0.1:$port"; }

echo "a job of 20 data files of $file_mb MiB with stamps ($(wc -c <"$pack") bytes of pack); pinned to cores $CPUS; $n pairs"
compare_row "vyrprint job pack to plotsrv --discard / socat -b 1048576 of the same pack" "20 x ${file_mb} MiB" \
    "$(pairs "$n" ours peer)" 1.2
