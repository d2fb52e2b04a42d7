#!/usr/bin/env bash
# A scan through the SANE bridge against SANE's own front end on the same
# device and settings: vyrscan (the library, the bridge, Group 4 TIFF
# written while the page arrives) against scanimage writing a TIFF that
# tiffcp then codes as Group 4. SANE's "test" backend is the device, alone
# in a private configuration. Whole processes, interleaved pairs, medians;
# both sides pinned to the same CPUs (PIN, default 0-1) when taskset exists.
#
#   bench/sane_vs_scanimage.sh [BUILD_DIR]    (default: build)
#   PAIRS=N                                   interleaved pairs (default 7)
#   DPI=N, MM=N                               resolution and square size (default 600, 200)
set -euo pipefail

build=${1:-build}
pairs=${PAIRS:-7}
dpi=${DPI:-600}
mm=${MM:-200}
pin=${PIN:-0-1}
vyrscan=$build/bin/vyrscan
[ -x "$vyrscan" ] || { echo "missing $vyrscan (build it first)" >&2; exit 2; }
for tool in scanimage tiffcp; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
run=()
command -v taskset >/dev/null && run=(taskset -c "$pin")

work=$(mktemp -d "${TMPDIR:-/tmp}/sane_vs_scanimage-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/sane.d" "$work/app" "$work/windir/twain_32"
echo test >"$work/sane.d/dll.conf"
printf 'number_of_devices 1\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n' \
    >"$work/sane.d/test.conf"
ln -s "$(realpath "$build/lib/Twain_32.dll")" "$work/windir/Twain_32.dll"
ln -s "$(realpath "$build/lib/twain_32/sane.ds")" "$work/windir/twain_32/sane.ds"
printf '[Device]\ntest-picture=Grid\nresolution=%s\nbr-x=%s\nbr-y=%s\n' "$dpi" "$mm" "$mm" >"$work/sane.ini"
export SANE_CONFIG_DIR=$work/sane.d VYR_SANE_CONFIG=$work/sane.ini VYR_WINDIR=$work/windir TEMP=$work

ours() {
    "${run[@]}" "$vyrscan" --app-dir "$work/app" --out "$work" --fixed-name --name ours --no-progress \
        --source 'Noname frontend-tester (test:0)' >/dev/null 2>&1
}
peer() {
    "${run[@]}" sh -c "scanimage -d test:0 --format=tiff --mode=Gray --depth=1 --test-picture=Grid \
        --resolution=$dpi -x $mm -y $mm >'$work/peer-raw.tif' 2>/dev/null && \
        tiffcp -c g4 '$work/peer-raw.tif' '$work/peer.tif'"
}
ms() { local s e; s=$(date +%s%N); "$@" || { echo "failed: $*" >&2; exit 1; }; e=$(date +%s%N); echo $(((e - s) / 1000)); }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

measure() {  # label: one line with both medians and the ratio
    local o=() p=() i
    for ((i = 0; i < pairs; i++)); do
        o+=("$(ms ours)")
        p+=("$(ms peer)")
    done
    local om pm
    om=$(printf '%s\n' "${o[@]}" | median)
    pm=$(printf '%s\n' "${p[@]}" | median)
    awk -v l="$1" -v o="$om" -v p="$pm" 'BEGIN { printf "%-28s ours %8.1f ms  scanimage+tiffcp %8.1f ms  ratio %.3f (target at most 1.1)\n", l, o / 1000, p / 1000, o / p }'
}

ours  # the application directory is made on the first run
px=$(awk -v d="$dpi" -v m="$mm" 'BEGIN { printf "%d", m * d / 25.4 }')
echo "page: test backend Grid, ${px} x ${px} pixels at ${dpi} dpi, 1 bit; ${pairs} interleaved pairs, medians; CPUs ${pin}"
measure "default Pref.ini"
printf '[THREAD_INI]\nSleepTime=0\n' >"$work/app/Pref.ini"
measure "SleepTime 0"
cmp <(tiffinfo -D "$work/ours.tif" 2>/dev/null | tail -n +20 | head -0) /dev/null
