#!/usr/bin/env bash
# A 1 GiB data file sent over loopback to a discarding peer, whole processes:
# vyrprint in prynto mode (packet protocol, 8188-byte packets; -s 127.0.0.1)
# and in vyrf2 mode with -verapi (API protocol, 1 MiB blocks; the printer of
# its settings file is a printers-file entry on this machine) to
# plotsrv --discard, against socat sending the same file to a discarding
# socat listener (OPEN:/dev/null). Also reported: the sending path alone
# (bench/print_send: the sink, the file read 128 pieces of 8192 bytes at a
# time, the end of the job) on both protocols. socat at -b 1048576, the
# fastest of the buffers tried here (8192, its default, is reported too). The file is in the page cache for
# both; senders and receivers are pinned to the same cores. Interleaved
# pairs, medians (bench/compare_lib.sh). Target: our time at most 1/0.9 of
# socat's (throughput at least 0.9 of socat's).
#
#   bench/print_send_vs_socat.sh [BUILD_DIR]     (default: build)
#   PAIRS=N (default 7), SIZE_MB=N (default 1024)
. "$(dirname "$0")/compare_lib.sh"
size_mb=${SIZE_MB:-1024}
sender=$build/bin/print_send
plotsrv=$build/bin/plotsrv
prynto=$build/bin/prynto
vyrf2=$build/bin/vyrf2
need "$sender" "$plotsrv" "$prynto" "$vyrf2" -- socat taskset python3

bench_workdir print_send_vs_socat

head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/data"
cat "$work/data" >/dev/null
printf '[Bench]\nPort=bench\n' >"$work/printers.ini"
printf 'Printer=Bench\n' >"$work/f2.txt"
export VYR_PRINTERS=$work/printers.ini CUPS_SERVER=$work/no-cups.sock

taskset -c "$CPUS" "$plotsrv" --discard --status-port 0 --print-port 0 --api-port 0 \
    --ports-file "$work/ports" >/dev/null &
pids+=($!)
for ((i = 0; i < 500; i++)); do [ -s "$work/ports" ] && break; sleep 0.01; done
export VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$work/ports")
export VYR_PORT_API=$(sed -n 's/^api=//p' "$work/ports")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listen() {  # port buffer
    taskset -c "$CPUS" socat -u -b "$2" "TCP4-LISTEN:$1,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null,wronly &
    pids+=($!)
}
port_fast=$(free_port); listen "$port_fast" 1048576
port_default=$(free_port); listen "$port_default" 8192
sleep 0.3

protocol=packet
socat_buffer=1048576
socat_port=$port_fast
program=prynto
ours() {
    case $program in
        prynto) run_ms "$prynto" -s 127.0.0.1 "$work/data" ;;
        vyrf2) run_ms "$vyrf2" -f2 -verapi -f "$work/f2.txt" "$work/data" ;;
        *) run_ms "$sender" "$protocol" 127.0.0.1 "$work/data" ;;
    esac
}
peer() { run_ms socat -u -b "$socat_buffer" "OPEN:$work/data" "TCP4:127.0.0.1:$socat_port"; }

echo "$size_mb MiB over loopback to a discarding peer; pinned to cores $CPUS; $n pairs each"
for program in prynto vyrf2; do
    socat_buffer=1048576 socat_port=$port_fast
    compare_row "$program to plotsrv --discard / socat -b 1048576 (fastest), whole processes" "${size_mb} MiB" \
        "$(pairs "$n" ours peer)" 1.111
    socat_buffer=8192 socat_port=$port_default
    compare_row "$program to plotsrv --discard / socat -b 8192 (default), whole processes" "${size_mb} MiB" \
        "$(pairs "$n" ours peer)" -
done
program=print_send socat_buffer=1048576 socat_port=$port_fast
for protocol in packet api; do
    compare_row "sending path alone, $protocol protocol / socat -b 1048576 (fastest)" "${size_mb} MiB" \
        "$(pairs "$n" ours peer)" -
done
