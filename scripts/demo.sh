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
# demo/desktop holds the kept screenshots of the desktop tests: not ours to clear.
mkdir -p "$demo"
find "$demo" -mindepth 1 -maxdepth 1 ! -name desktop -exec rm -rf {} +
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
echo
echo "== vyrprint and plotsrv: printers, status and specification in English and Japanese, a growing file, a vyrf2 job"
print=$demo/print
mkdir -p "$print"
printf '[Plotter1]\nPort=\\\\127.0.0.1\\plot\n[Plotter2]\nPort=IP_DEMO\n' > "$print/printers.ini"
printf '[HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZEL TCP/IP Port\\Ports\\IP_DEMO]\nIPAddress=127.0.0.1\n' \
  > "$print/registry.ini"
printf '[Status]\nText=Ready to plot\nRoll1=A0 Plain|914mm\nRoll2=A1 Bond|594mm\nRoll3=Film|841mm\n[Spec]\nModel=MODEL-06\nModelCode=0x105\nFolderType=5\nProgram1=Fan fold\nProgram2=Booklet\n' \
  > "$print/plotsrv.ini"
export VYR_PRINTERS=$print/printers.ini VYR_REGISTRY=$print/registry.ini
export CUPS_SERVER=$print/no-scheduler.sock   # only the printers file: the machine's CUPS queues stay out of the demo
"$root/$build/bin/plotsrv" --spool "$print/spool" --settings "$print/plotsrv.ini" \
  --status-port 0 --print-port 0 --api-port 0 --ports-file "$print/ports" 2> "$print/plotsrv.err" &
plotsrv_pid=$!
trap 'kill $plotsrv_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$print/ports" ] && grep -q '^api=' "$print/ports" && break; sleep 0.05; done
export VYR_PORT_STATUS=$(sed -n 's/^status=//p' "$print/ports")
export VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$print/ports")
export VYR_PORT_API=$(sed -n 's/^api=//p' "$print/ports")
echo "(plotsrv on 127.0.0.1, ports $VYR_PORT_STATUS, $VYR_PORT_PRINT, $VYR_PORT_API)"
vyrprint=$root/$build/bin/vyrprint
echo "-- vyrprint with nothing to do: the short usage and the printer list (exit $("$vyrprint" > "$print/usage.txt"; echo $?))"
cat "$print/usage.txt"
for lang in 409 411; do
  for protocol in "" -verapi; do
    for query in -status -spec; do
      echo "-- VYR_SYSTEM_LANGID=$lang vyrprint -p Plotter1 $query $protocol"
      VYR_SYSTEM_LANGID=$lang "$vyrprint" -p Plotter1 $query $protocol 2>/dev/null || echo "(exit $?)"
      echo
    done
  done
done
echo "-- prynto -p Plotter2: a file that another process is still writing"
( for i in 1 2 3 4 5; do printf 'PLOT DATA PART %d\n' "$i"; sleep 0.4; done ) > "$print/growing.plt" &
writer=$!
sleep 0.1
"$root/$build/bin/prynto" -p Plotter2 "$print/growing.plt" 2>/dev/null; echo "(exit $?)"
wait $writer
cmp "$print/growing.plt" "$print/spool/job-0001.dat" && echo "the server holds every byte: $(wc -c < "$print/growing.plt") bytes"
echo "-- vyrf2: the settings file names the printer and holds the job"
printf '[Job]\nQue=Pause\nPrinter=Plotter1\nCopies=2\n' > "$print/job.f2"
printf 'IN;SP1;PU0,0;PD1000,1000;\n' > "$print/sheet.plt"
"$root/$build/bin/vyrf2" -f2 -f "$print/job.f2" -u demo "$print/sheet.plt" 2>/dev/null; echo "(exit $?)"
cat "$print/spool/job-0002.ini"
echo "-- what the server stored"
cat "$print/spool/job-0002.dat"
echo
echo "-- a job pack of two files with a stamp text, a stamp image and a stamp font, over both protocols"
printf 'IN;SP1;PU0,0;PD2000,0;\n' > "$print/plan-a.plt"
printf 'IN;SP2;PU0,0;PD0,2000;\n' > "$print/plan-b.plt"
printf 'BM demo stamp image\n' > "$print/stamp.bmp"
printf '[Stamp Setting]\nFontFace=DejaVu Sans\nText=Checked by <%%UserName%%>\nTextEnd\n' > "$print/stamp.ini"
cat > "$print/job.txt" <<EOF2
&&VyrJob-1.0
[Job=Two plans]
Priority=High
JobFlagSheet_Distribution=Site office
[File1=$print/plan-a.plt]
Copies=2
Stamp=On
Stamp_FontFace=DejaVu Sans
Stamp_Image=$print/stamp.bmp
Stamp_Text=<%FileName%> <%FileDate%> sheet <%FileNumber%> of 2, printed <%Date%>
TextEnd
Stamp_FileName=$print/stamp.ini
[File2=$print/plan-b.plt]
Stamp=On
Stamp_FontFace=DejaVu Sans
Stamp_Text=<%FileName%> <%FileDate%> sheet <%FileNumber%> of 2, printed <%Date%>
TextEnd
EOF2
for protocol in "" -verapi; do
  before=$(ls "$print/spool"/*.dat | wc -l)
  "$vyrprint" -p Plotter1 -f "$print/job.txt" -u demo -tmp "$print" $protocol > "$print/pack$protocol.log" 2>&1
  echo "(vyrprint -p Plotter1 -f job.txt $protocol: exit $?)"
  job=$(printf '%s/spool/job-%04d.dat' "$print" $((before + 1)))
  "$root/$build/bin/plotsrv" --inspect "$job"
done
kill $plotsrv_pid
wait $plotsrv_pid 2>/dev/null || true
trap - EXIT
# The printer application between a private CUPS scheduler and plotsrv: a
# PDF printed with lp through an everywhere queue arrives as one job.
demo_printer_app() {
  local app=$root/$build/bin/vyr-printer-app dir=$demo/printer-app
  echo
  echo "== vyr-printer-app: lp of a PDF through a private cupsd's everywhere queue to plotsrv"
  if [ ! -x "$app" ] || [ ! -x /usr/sbin/cupsd ] || ! command -v lp >/dev/null || ! command -v gs >/dev/null; then
    echo "(skipped: vyr-printer-app, cupsd, lp or ghostscript is missing; scripts/install-deps.sh installs them)"
    return
  fi
  mkdir -p "$dir/cups/spool" "$dir/cups/tmp" "$dir/cups/cache" "$dir/cups/log" "$dir/cups/ssl"
  # cupsd runs its filters as lp: they must reach its folders.
  chmod 0755 "$dir" "$dir/cups"; chmod 01777 "$dir/cups/spool" "$dir/cups/tmp" "$dir/cups/cache"
  printf '[Status]\nText=Ready to plot\nRoll1=A0 Plain|841mm\n' > "$dir/plotsrv.ini"
  "$root/$build/bin/plotsrv" --spool "$dir/spool" --settings "$dir/plotsrv.ini" \
    --status-port 0 --print-port 0 --api-port 0 --ports-file "$dir/ports" 2> "$dir/plotsrv.err" &
  local plotsrv=$!
  for _ in $(seq 100); do [ -s "$dir/ports" ] && grep -q '^api=' "$dir/ports" && break; sleep 0.05; done
  VYR_PORT_STATUS=$(sed -n 's/^status=//p' "$dir/ports") VYR_PORT_PRINT=$(sed -n 's/^print=//p' "$dir/ports") \
    "$app" server -o state-directory="$dir/state" -o port-file="$dir/app.port" -o log-file="$dir/app.log" \
    -o status-interval=2 2> "$dir/app.err" &
  local server=$!
  for _ in $(seq 200); do [ -s "$dir/app.port" ] && break; sleep 0.05; done
  local port
  port=$(cat "$dir/app.port")
  "$app" add -u "ipp://localhost:$port/ipp/system" -d plotter -m vyr_plotter -v vyr://127.0.0.1/PLOT1
  local c=$dir/cups
  printf 'Listen %s/cups.sock\nBrowsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n' "$c" > "$c/cupsd.conf"
  printf 'ServerRoot %s\nStateDir %s\nCacheDir %s/cache\nRequestRoot %s/spool\nTempDir %s/tmp\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\nServerKeychain %s/ssl\nSandboxing Relaxed\n' \
    "$c" "$c" "$c" "$c" "$c" "$c" "$c" "$c" "$c" > "$c/cups-files.conf"
  /usr/sbin/cupsd -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" &
  local cupsd=$!
  for _ in $(seq 200); do [ -S "$c/cups.sock" ] && break; sleep 0.05; done
  trap 'kill $plotsrv $server $cupsd 2>/dev/null || true' EXIT
  echo "(vyr-printer-app on localhost:$port, plotsrv behind it, cupsd on $c/cups.sock)"
  CUPS_SERVER=$c/cups.sock lpadmin -p plotter -E -v "ipp://localhost:$port/ipp/print/plotter" -m everywhere
  for _ in $(seq 200); do [ -s "$c/ppd/plotter.ppd" ] && break; sleep 0.05; done
  printf '%%!PS\n<< /PageSize [595.2756 841.8898] >> setpagedevice\n4 setlinewidth 30 30 535 782 rectstroke\n/Helvetica findfont 14 scalefont setfont 345 45 moveto (PUMP HOUSING  A-1042) show\n290 475 120 0 360 arc stroke showpage\n' > "$dir/drawing.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$dir/drawing.pdf" "$dir/drawing.ps"
  CUPS_SERVER=$c/cups.sock lp -d plotter -U alice -t drawing-42 "$dir/drawing.pdf"
  for _ in $(seq 300); do [ -s "$dir/spool/job-0001.ini" ] && break; sleep 0.1; done
  "$root/$build/bin/plotsrv" --inspect "$dir/spool/job-0001" || true
  if command -v convert >/dev/null && [ -s "$dir/spool/job-0001.dat" ]; then
    convert "tiff:$dir/spool/job-0001.dat" -resize 25% "$dir/page.png" && echo "the page the job carries: $dir/page.png"
  fi
  kill $cupsd $server $plotsrv 2>/dev/null || true
  wait $cupsd $server $plotsrv 2>/dev/null || true
  trap - EXIT
}
demo_printer_app
echo
echo "== The demo's files are in $demo"
echo "   Open first: $demo/previewer/en-01-opened.png and the pictures after it (the previewer's window, step by step),"
echo "   then $demo/scans (the scanned pages; build/bin/Pelorin opens one) and"
echo "   $demo/drawing-a3-edited.pdf (the edited page); $demo/print/spool holds what the print server got,"
echo "   $demo/printer-app/page.png the page a PDF printed through CUPS and vyr-printer-app arrived as."
