# Shell helpers for benchmark scripts that bench/compare runs: interleaved
# pairs of whole processes, pinned, and the compare-row lines it collects.
# Source it with the script's arguments: $1 is the build folder (default
# $BUILD, else build), PAIRS the number of pairs (default 7); CPUS (a
# taskset list) is taken from VYR_BENCH_CPUS, else the last four cores.
set -eu
build=${1:-${BUILD:-build}}
n=${PAIRS:-7}

# least_pairs N: at least N pairs in either mode, for a script whose runs
# are short or spread widely; with quick mode's five its medians came out a
# tenth to a quarter off the full mode's for the same page.
least_pairs() { [ "$n" -ge "$1" ] || n=$1; }

. "$(dirname "${BASH_SOURCE[0]}")/cpus.sh"
CPUS=${CPUS:-${VYR_BENCH_CPUS:-$(default_cpus 4)}}

now_ns() { date +%s%N; }

# need BUILT... -- TOOLS...: programs of the build, then tools on PATH; a
# missing one ends the script with status 2.
need() {
    local built=1 tool
    for tool in "$@"; do
        if [ "$tool" = -- ]; then built=0; continue; fi
        if [ $built = 1 ]; then
            [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
        else
            command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
        fi
    done
}

# Nanoseconds of one pinned run of the command, the timer's own cost included.
run_ns() {
    local start end
    start=$(now_ns)
    taskset -c "$CPUS" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(now_ns)
    echo $((end - start))
}

# What timing costs by itself (the clock read twice, taskset, a process that
# does nothing): the median of nine runs of true, measured once here, as
# the runs happen in subshells.
timer_ns=$(for ((i = 0; i < 9; i++)); do run_ns true; done | sort -n | sed -n 5p)

# Milliseconds (with a fraction) of one pinned run of the command, less the
# timer's own cost; its output is dropped. A failing command ends the script.
run_ms() {
    local ns
    ns=$(run_ns "$@") || exit 1
    awk -v ns="$ns" -v o="$timer_ns" 'BEGIN { d = ns - o; printf "%.3f", (d > 0 ? d : 0) / 1e6 }'
}

# Milliseconds of one pinned run bounded by SECONDS, as run_ms; a run that
# is still going then is killed and printed as "hung", for pairs to leave
# out and count.
run_ms_bounded() {
    local limit=$1 start end status
    shift
    start=$(now_ns)
    status=0
    taskset -c "$CPUS" timeout -k 2 "$limit" "$@" >/dev/null 2>&1 || status=$?
    end=$(now_ns)
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then echo hung; return; fi
    [ "$status" = 0 ] || { echo "failed: $*" >&2; exit 1; }
    awk -v ns=$((end - start)) -v o="$timer_ns" 'BEGIN { d = ns - o; printf "%.3f", (d > 0 ? d : 0) / 1e6 }'
}

# pairs N OURS_FUNCTION PEER_FUNCTION: runs each function N times in turn,
# alternating which goes first, after one warm-up run each; each function
# prints its milliseconds. Prints "ours_median peer_median ratio_median
# ratio_low ratio_high hung", hung counting the pairs left out because a
# side printed "hung" (run_ms_bounded).
pairs() {
    local n=$1 ours=$2 peer=$3 i a b out=""
    "$ours" >/dev/null
    "$peer" >/dev/null
    for ((i = 0; i < n; i++)); do
        if ((i % 2 == 0)); then a=$("$ours"); b=$("$peer"); else b=$("$peer"); a=$("$ours"); fi
        out+="$a $b"$'\n'
    done
    printf '%s' "$out" | awk '
        function median(v, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        $1 == "hung" || $2 == "hung" { hung++; next }
        NF == 2 { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2; lo = (n == 1 || r[n] < lo) ? r[n] : lo; hi = (n == 1 || r[n] > hi) ? r[n] : hi }
        END { printf "%.3f %.3f %.4f %.3f %.3f %d\n", median(a, n), median(b, n), median(r, n), lo, hi, hung }'
}

# compare_row WORK PAGE "STATS" TARGET: the table line from pairs' output.
compare_row() {
    local work=$1 page=$2 target=$4
    set -- $3
    printf 'compare-row\t%s\t%s\t%.1f ms\t%.1f ms\t%.3f\t%s\t%.2f..%.2f\n' "$work" "$page" "$1" "$2" "$3" "$target" "$4" "$5"
    printf '  %s, %s: ours %.1f ms, peer %.1f ms, ratio %.3f (median of pairs, %.3f .. %.3f)%s\n' \
        "$work" "$page" "$1" "$2" "$3" "$4" "$5" "$([ "${6:-0}" -gt 0 ] && echo ", $6 hung pairs left out")"
}

# bench_workdir NAME: a fresh folder in $work, removed at the end with every
# background process recorded in pids (pids+=($!)).
bench_workdir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT INT TERM
}

# sane_test_device NAME DPI MM: a fresh $work with SANE's test backend as
# the only device (gray, a grid of MM by MM mm at DPI) and the bridge as
# vyrscan's only source, each in a private configuration.
sane_test_device() {
    bench_workdir "$1"
    mkdir -p "$work/sane.d" "$work/app" "$work/windir/twain_32"
    echo test >"$work/sane.d/dll.conf"
    printf 'number_of_devices 1\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n' \
        >"$work/sane.d/test.conf"
    ln -s "$(realpath "$build/lib/Twain_32.dll")" "$work/windir/Twain_32.dll"
    ln -s "$(realpath "$build/lib/twain_32/sane.ds")" "$work/windir/twain_32/sane.ds"
    printf '[Device]\ntest-picture=Grid\nresolution=%s\nbr-x=%s\nbr-y=%s\n' "$2" "$3" "$3" >"$work/sane.ini"
    export SANE_CONFIG_DIR=$work/sane.d VYR_SANE_CONFIG=$work/sane.ini VYR_WINDIR=$work/windir TEMP=$work
}

# fastest_vips FILE: vipsthumbnail --size 700 of FILE at its default and at
# 1, 2 and 4 threads (4: as many as the pinned cores, which our side may use
# too), three pairs each (one in quick mode); sets best to the function of
# the fastest (vips_default, vips_1, vips_2 or vips_4), which the caller then
# pairs.
fastest_vips() {
    vips_file=$1
    local v stats ms best_ms= tries=3
    [ "${VYR_BENCH_QUICK:-0}" = 1 ] && tries=1
    best=vips_default
    for v in vips_default vips_1 vips_2 vips_4; do
        stats=$(pairs "$tries" "$v" "$v")
        ms=${stats%% *}
        echo "  vipsthumbnail ${v#vips_} concurrency: ${ms} ms"
        if [ -z "$best_ms" ] || awk -v a="$ms" -v b="$best_ms" 'BEGIN { exit !(a < b) }'; then best=$v; best_ms=$ms; fi
    done
    echo "  fastest vipsthumbnail here: ${best#vips_} concurrency"
}
# The variable is set on the call, so no env(1) process is timed with vips.
vips_with() { VIPS_CONCURRENCY="$1" run_ms vipsthumbnail "$vips_file" --size 700 -o "$work/vips.pgm"; }
vips_default() { run_ms vipsthumbnail "$vips_file" --size 700 -o "$work/vips.pgm"; }
vips_1() { vips_with 1; }
vips_2() { vips_with 2; }
vips_4() { vips_with 4; }
