#!/usr/bin/env bash
# What exists so far, shown on this machine: the scanning library starts with
# its language resources and settings, and drawgen makes drawing pages.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo"
export VYR_SYSTEMDRIVE=$demo

echo "== vyrscan --info (a fresh application directory, no Pref.ini yet)"
"$root/$build/bin/vyrscan" --app-dir "$demo/app" --info
echo
echo "== Pref.ini after the library ended (AllocSize and SleepTime written back)"
cat "$demo/app/Pref.ini"
echo
echo "== the same in Japanese, with the debug log on"
printf '[LANGUAGE]\nLanguage=jp\n[DEBUG]\nDebug=1\n[THREAD_INI]\nSleepTime=20\n' > "$demo/app/Pref.ini"
"$root/$build/bin/vyrscan" --app-dir "$demo/app" --info
echo
echo "== Pref.ini now (SleepTime 20 was used as it stands and written back as 100)"
cat "$demo/app/Pref.ini"
echo
echo "== drawgen: an ISO A3 drawing page at 200 dpi"
"$root/$build/bin/drawgen" --size A3 --landscape --dpi 200 --seed 1 -o "$demo/drawing-a3.tif"
if command -v tiffinfo >/dev/null; then
  tiffinfo "$demo/drawing-a3.tif" | grep -E 'Image Width|Resolution|Bits/Sample|Photometric'
fi
ls -l "$demo"
