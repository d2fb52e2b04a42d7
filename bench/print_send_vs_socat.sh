#!/bin/sh
# A 1 GiB data file sent over loopback to a discarding peer: our sending path
# (OpenSink, 8192-byte pieces, close) to plotsrv --discard, against socat
# sending the same file to a discarding socat listener, in the same run.
# Both protocols: the packet protocol (prynto's, 8188-byte packets) and the
# API protocol (vyrf2 -verapi's, 1 MiB blocks). socat runs at its default
# buffer (8192) and at 1 MiB, its fastest here. The file is read from the
# page cache on both sides (one warm-up read first). Medians of interleaved
# pairs; the ratio is our throughput over socat's fastest.
#
#   bench/print_send_vs_socat.sh [BUILD_DIR]     (default: build)
#   REPS=N (default 5), SIZE_MB=N (default 1024)
set -eu

build=${1:-build}
reps=${REPS:-5}
size_mb=${SIZE_MB:-1024}
sender=$build/bin/print_send
plotsrv=$build/bin/plotsrv
for tool in "$sender" "$plotsrv"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done
command -v socat >/dev/null || { echo "missing socat (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/print_send_vs_socat-XXXXXX")
pids=
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/data"
cat "$work/data" >/dev/null

"$plotsrv" --discard --status-port 0 --print-port 0 --api-port 0 --ports-file "$work/ports" >/dev/null &
pids="$pids $!"
i=0
while [ ! -s "$work/ports" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
print_port=$(sed -n 's/^print=//p' "$work/ports")
api_port=$(sed -n 's/^api=//p' "$work/ports")

# A free port for each socat listener.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
socat_listen() {  # port buffer
    socat -u -b "$2" "TCP4-LISTEN:$1,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null,wronly &
    pids="$pids $!"
}
p8k=$(free_port); socat_listen "$p8k" 8192
p1m=$(free_port); socat_listen "$p1m" 1048576
sleep 0.3

now_ns() { date +%s%N; }
time_us() {
    start=$(now_ns)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(now_ns)
    echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

: >"$work/packet"; : >"$work/api"; : >"$work/s8k"; : >"$work/s1m"
r=0
while [ $r -lt "$reps" ]; do
    time_us env VYR_PORT_PRINT="$print_port" "$sender" packet 127.0.0.1 "$work/data" >>"$work/packet"
    time_us socat -u -b 8192 "OPEN:$work/data" "TCP4:127.0.0.1:$p8k" >>"$work/s8k"
    time_us env VYR_PORT_API="$api_port" "$sender" api 127.0.0.1 "$work/data" >>"$work/api"
    time_us socat -u -b 1048576 "OPEN:$work/data" "TCP4:127.0.0.1:$p1m" >>"$work/s1m"
    r=$((r + 1))
done

mib_s() { awk -v us="$1" -v mb="$size_mb" 'BEGIN { printf "%.0f", mb / (us / 1e6) }'; }
packet=$(median <"$work/packet"); api=$(median <"$work/api")
s8k=$(median <"$work/s8k"); s1m=$(median <"$work/s1m")
echo "data: $size_mb MiB over loopback to a discarding peer; median of $reps interleaved runs"
echo "socat -b 8192 (default)            $(mib_s "$s8k") MiB/s"
echo "socat -b 1048576 (fastest)         $(mib_s "$s1m") MiB/s"
echo "packet protocol -> plotsrv         $(mib_s "$packet") MiB/s"
echo "API protocol    -> plotsrv         $(mib_s "$api") MiB/s"
best=$s1m; [ "$s8k" -lt "$best" ] && best=$s8k
awk -v o="$packet" -v s="$best" 'BEGIN { printf "ratio packet protocol / socat fastest: %.3f (target at least 0.9)\n", s / o }'
awk -v o="$api" -v s="$best" 'BEGIN { printf "ratio API protocol / socat fastest:    %.3f (target at least 0.9)\n", s / o }'
