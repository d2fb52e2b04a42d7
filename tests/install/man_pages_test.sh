#!/usr/bin/env bash
# Installs the build into a fresh prefix and reads its man pages as man does:
# every program in bin/ has one, made from --help with its own sections, a
# mode link of vyrprint has a page that names vyrprint's, lexgrog finds each
# page's name line, man formats it without a warning, and no page names the
# build folder.
# Arguments: the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v help2man >/dev/null || ! command -v lexgrog >/dev/null; then
  [ -n "${CI:-}" ] || { echo "help2man or man-db is missing: run scripts/install-deps.sh"; exit 77; }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-man-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cd "$work/prefix/share/man"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for program in "$work/prefix/bin/"*; do
  name=$(basename "$program")
  page=man1/$name.1.gz
  [ -f "$page" ] || { fail "$name has no man page"; continue; }
  if [ -L "$program" ]; then
    [ "$(zcat "$page")" = ".so man1/$(readlink "$program").1" ] || fail "$page is not a link to $(readlink "$program")'s page"
  else
    for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
      zgrep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$page has no $section"
    done
  fi
  lexgrog "$page" >/dev/null || fail "lexgrog finds no name line in $page"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings") || fail "man -l $page failed"
  [ ! -s "$work/warnings" ] || fail "man -l $page: $(cat "$work/warnings")"
  if grep -qF -e "$build" -e "/bin/$name" <<<"$text"; then fail "$page names a build path"; fi
  grep -q "^NAME" <<<"$text" || fail "$page has no NAME when formatted"
  if [ -L "$program" ]; then
    grep -qE "^ +$(readlink "$program") +- " <<<"$text" || fail "$page does not show $(readlink "$program")'s page"
  fi
done

# The modes are each documented on vyrprint's page.
text=$(MANWIDTH=80 man -l man1/vyrprint.1.gz 2>/dev/null)
for mode in vyrp1 pellp hvbprynto prynto vyrf2; do
  grep -qE "^ +$mode( |$)" <<<"$text" || fail "vyrprint's page does not describe the mode $mode"
done
# vyrscan's page says what --help says: exit statuses, the signal, the SANE settings.
text=$(MANWIDTH=80 man -l man1/vyrscan.1.gz 2>/dev/null)
for word in 130 SIGTERM VYR_SANE_CONFIG SANE_CONFIG_DIR 'vyrscan --info'; do
  grep -qF -- "$word" <<<"$text" || fail "vyrscan's page lacks $word"
done
grep -A3 '^SYNOPSIS' <<<"$text" | grep -qF -- '--list-sources' || fail "vyrscan's second usage line is not in SYNOPSIS"
[ $failures -eq 0 ]
