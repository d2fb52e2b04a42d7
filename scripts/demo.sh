#!/usr/bin/env bash
# What exists so far, shown on this machine: the scanning library starts with
# its language resources and settings, the TWAIN manager finds its data
# sources, vyrscan scans drawing pages from the simulated scanner, drawgen
# makes drawing pages, and the previewer's core loads, reduces, edits and
# converts them.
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
echo "== vyrscan --list-sources: the TWAIN manager and its data sources"
"$root/$build/bin/vyrscan" --list-sources
echo
echo "== vyrscan: three A3 drawing pages from the simulated W-10 scanner as TIFF Group 4 at 200 dpi"
mkdir -p "$demo/scans"
printf '[Source]\nSheets=3\nSeed=1\n' > "$demo/w10-demo.ini"
echo "(scanner settings $demo/w10-demo.ini: $(tr '\n' ' ' < "$demo/w10-demo.ini"))"
VYR_W10_CONFIG="$demo/w10-demo.ini" "$root/$build/bin/vyrscan" --app-dir "$demo/scan-app" --out "$demo/scans" \
  --format tif --pages 3 --size A3 --fixed-form --resolution 200 --no-progress
if command -v tiffinfo >/dev/null; then
  for f in "$demo"/scans/*.tif; do
    echo "-- tiffinfo $f"
    tiffinfo "$f"
  done
fi
echo
echo "== vyrscan: one A3 page each as PDF, CALS and JPEG"
for format in pdf cals jpg; do
  VYR_W10_CONFIG="$demo/w10-demo.ini" "$root/$build/bin/vyrscan" --app-dir "$demo/scan-app" --out "$demo/scans" \
    --format $format --name "a3-$format" --size A3 --fixed-form --resolution 200 --no-progress
done
if command -v qpdf >/dev/null; then
  echo "-- qpdf --check $demo/scans/a3-pdf.pdf"
  qpdf --check "$demo/scans/a3-pdf.pdf"
fi
echo "-- CALS header records of $demo/scans/a3-cals.cal"
head -c 1408 "$demo/scans/a3-cals.cal" | fold -w 128 | sed 's/ *$//'
echo
if command -v djpeg >/dev/null; then
  echo "-- djpeg $demo/scans/a3-jpg.jpg"
  djpeg -pnm -outfile "$demo/scans/a3-jpg.pgm" "$demo/scans/a3-jpg.jpg"
  echo "decoded to $demo/scans/a3-jpg.pgm: $(head -c 2 "$demo/scans/a3-jpg.pgm") $(sed -n 2p "$demo/scans/a3-jpg.pgm")"
fi
for f in "$demo"/scans/a3-*.{pdf,cal,jpg}; do
  "$root/$build/bin/pelorin-cli" info "$f" | head -3
done
echo
echo "== drawgen: an ISO A3 drawing page at 200 dpi"
"$root/$build/bin/drawgen" --size A3 --landscape --dpi 200 --seed 1 -o "$demo/drawing-a3.tif"
if command -v tiffinfo >/dev/null; then
  tiffinfo "$demo/drawing-a3.tif" | grep -E 'Image Width|Resolution|Bits/Sample|Photometric'
fi
echo
echo "== the previewer's core: the page as Group 4 TIFF, loaded and reduced to fit 700 pixels"
if command -v tiffcp >/dev/null; then
  tiffcp -c g4 "$demo/drawing-a3.tif" "$demo/drawing-a3-g4.tif"
  "$root/$build/bin/pelorin-cli" info "$demo/drawing-a3-g4.tif"
  "$root/$build/bin/pelorin-cli" render "$demo/drawing-a3-g4.tif" "$demo/drawing-a3-preview.pgm" --fit 700x700
  echo "preview written to $demo/drawing-a3-preview.pgm"
fi
echo
echo "== the previewer's editing and saving: the A3 page turned right, straightened by 2 degrees,"
echo "   specks up to 2 pixels removed, the parts list and title block whitened, and saved as PDF"
"$root/$build/bin/pelorin-cli" edit "$demo/drawing-a3.tif" -o "$demo/drawing-a3-edited" --to pdf \
  --rotate-right --angle 2 --despeckle 2 --erase 100,1750,1200,3200
"$root/$build/bin/pelorin-cli" info "$demo/drawing-a3-edited.pdf"
if command -v qpdf >/dev/null; then
  echo "-- qpdf --check $demo/drawing-a3-edited.pdf"
  qpdf --check "$demo/drawing-a3-edited.pdf"
fi
"$root/$build/bin/pelorin-cli" render "$demo/drawing-a3-edited.pdf" "$demo/drawing-a3-edited.pgm" --fit 700x700
echo "the edited page reduced: $demo/drawing-a3-edited.pgm"
echo
echo "== stamp fonts: TrueType faces as Type 1 and composite font programs"
bash "$root/scripts/demo_stamp_fonts.sh" "$root/$build" "$demo/stamp-fonts"
echo
echo "== Pelorin, the previewer, on Qt's offscreen platform: a scanned page opened, a rectangle"
echo "   selected and erased, the page turned, the information and angle dialogs, the question on"
echo "   exit; pictures of the window after each step, in English and in Japanese"
mkdir -p "$demo/previewer" "$demo/previewer-app-jp"
printf '[LANGUAGE]\nLanguage=jp\n' > "$demo/previewer-app-jp/Pref.ini"
ln -sf "$root/$build/share/vyr/Tollangjp.dll" "$demo/previewer-app-jp/Tollangjp.dll"
QT_QPA_PLATFORM=offscreen "$root/$build/bin/pelorin-tour" --out "$demo/previewer" --name en \
  --dir "$root/$build/share/vyr" "$demo/scans/Data001.tif" 2>/dev/null
QT_QPA_PLATFORM=offscreen "$root/$build/bin/pelorin-tour" --out "$demo/previewer" --name jp \
  --dir "$demo/previewer-app-jp" "$demo/scans/Data001.tif" 2>/dev/null
ls -l "$demo"
