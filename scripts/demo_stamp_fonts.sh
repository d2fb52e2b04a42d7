#!/usr/bin/env bash
# Stamp fonts: a Latin and a Japanese stamp text converted from their
# TrueType faces by stampfont, both programs loaded by ghostscript as a
# printer would (with a NotDefFont of our own) and rendered into one PNG.
# Usage: demo_stamp_fonts.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
mkdir -p "$out"
stampfont=$build/bin/stampfont
latin='Approved 2026-12-18 / Rev. B'
japanese=$(printf '承認済 図面 No.12' | iconv -f UTF-8 -t CP932)
printf '%s' "$japanese" > "$out/japanese.txt"

echo "-- stampfont --face \"DejaVu Sans\" --bold --chars \"$latin\""
"$stampfont" --face "DejaVu Sans" --bold --chars "$latin" -o "$out/latin.ps" > "$out/latin.log" 2> "$out/latin.err"
tail -4 "$out/latin.err"
# The name counter starts from the clock in each process; one job converts
# all its fonts in one process, these are two, so they start a second apart.
sleep 1
echo "-- stampfont --face IPAGothic --chars-file japanese.txt (承認済 図面 No.12 in Shift-JIS)"
"$stampfont" --face IPAGothic --chars-file "$out/japanese.txt" -o "$out/japanese.ps" > "$out/japanese.log" 2> "$out/japanese.err"
tail -4 "$out/japanese.err"
latin_name=$(sed -n 's/^Stamp_FontT1name=//p' "$out/latin.err")
japanese_name=$(sed -n 's/^Stamp_FontT1name=//p' "$out/japanese.err")

# A composite font takes two bytes per character: a single byte goes with 00.
hex=$(od -An -v -tx1 "$out/japanese.txt" | tr -s ' \n' ' ')
show=""
set -- $hex
while [ $# -gt 0 ]; do
  b=$((16#$1))
  if { [ $b -ge 129 ] && [ $b -le 159 ]; } || { [ $b -ge 224 ] && [ $b -le 252 ]; }; then
    show+="$1${2:-}"; shift 2 || shift
  else
    show+="00$1"; shift
  fi
done

{
  echo '%!PS'
  echo '/NotDefFont 10 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def'
  echo '/FontBBox [0 0 0 0] def /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for def'
  echo '/BuildChar {pop pop 500 0 setcharwidth} def end definefont pop'
  cat "$out/latin.ps" "$out/japanese.ps"
  echo "0.8 setgray 10 10 780 180 rectfill 0 setgray 3 setlinewidth 20 20 760 160 rectstroke"
  echo "/$latin_name findfont 40 scalefont setfont 40 125 moveto ($latin) show"
  echo "/$japanese_name findfont 56 scalefont setfont 40 50 moveto <$show> show"
  echo "showpage"
} > "$out/stamps.ps"
if command -v gs >/dev/null; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -g800x200 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -sOutputFile="$out/stamps.png" "$out/stamps.ps"
  echo "both stamps rendered by ghostscript: $out/stamps.png"
fi
if command -v t1disasm >/dev/null; then
  echo "-- t1disasm of the Latin program, its glyph A"
  t1disasm "$out/latin.ps" | sed -n '/^\/G41 {/,/} ND/p'
fi
