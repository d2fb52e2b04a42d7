#!/usr/bin/env bash
# Runs every example README.md marks as runnable (a block fenced as
# "```sh example", with "creates=A,B" naming the files it makes) as a new
# user would paste it: in a fresh folder with build linked to the build, a
# fresh home, the C locale and no CUPS scheduler; each must exit 0 and make
# its files.
# Arguments: the README, the build folder.
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-readme-XXXXXX")
trap '[ -n "${VYR_KEEP:-}" ] || rm -rf "$work"' EXIT

# One script per block, and the files it names, from the README alone.
awk -v dir="$work" '
  /^```sh example/ {
    n++; inblock = 1
    creates = ""
    for (i = 3; i <= NF; i++) if ($i ~ /^creates=/) creates = substr($i, 9)
    print creates > (dir "/" n ".creates")
    printf "" > (dir "/" n ".sh")
    next
  }
  inblock && /^```/ { inblock = 0; next }
  inblock { print >> (dir "/" n ".sh") }
  END { print n + 0 > (dir "/count") }
' "$readme"
count=$(cat "$work/count")
[ "$count" -gt 0 ] || { echo "no example is marked in $readme"; exit 1; }

failures=0
for n in $(seq "$count"); do
  folder=$work/$n
  mkdir -p "$folder/home" "$folder/run"
  ln -s "$build" "$folder/run/build"
  status=0
  (cd "$folder/run" && timeout -k 5 120 env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$folder/home" \
    TMPDIR="$folder" CUPS_SERVER="$folder/no-scheduler.sock" bash -euo pipefail "$work/$n.sh") \
    >"$folder/output" 2>&1 || status=$?
  missing=()
  IFS=, read -ra files <"$work/$n.creates"
  for f in "${files[@]}"; do
    [ -z "$f" ] || [ -s "$folder/run/$f" ] || missing+=("$f")
  done
  if [ $status -ne 0 ] || [ ${#missing[@]} -ne 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: example $n (exit $status${missing[*]:+, not made: ${missing[*]}}):"
    sed 's/^/    /' "$work/$n.sh"
    echo "  its output:"
    sed 's/^/    /' "$folder/output"
  fi
done
echo "$count examples run, $failures failed"
[ $failures -eq 0 ]
