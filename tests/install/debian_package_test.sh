#!/usr/bin/env bash
# Makes the Debian package as ./vyr package does and checks it: what it
# holds, its Depends (from dpkg-shlibdeps) and Recommends, and no lintian errors.
# Arguments: the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    [ -n "${CI:-}" ] || { echo "$tool is missing: run scripts/install-deps.sh"; exit 77; }
    echo "$tool is missing (scripts/install-deps.sh)"
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/vyr_*.deb)

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/vyrscan usr/bin/vyrprint usr/bin/prynto usr/bin/Pelorin usr/bin/pelorin-cli usr/bin/plotsrv \
  usr/lib/libVyrTwain.so.0 usr/lib/libvyrplatform.so usr/lib/vyr/Twain_32.dll usr/lib/vyr/twain_32/vyrw10.ds \
  usr/lib/vyr/twain_32/sane.ds usr/share/vyr/Tollang.dll usr/share/man/man1/vyrscan.1.gz \
  usr/share/man/man1/prynto.1.gz usr/include/vyr/scanlib/vyrtwain.h usr/lib/pkgconfig/vyrtwain.pc \
  usr/lib/cmake/VyrTwain/VyrTwainConfig.cmake usr/share/doc/vyr/copyright; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done
grep -q "$build" <<<"$(dpkg-deb --fsys-tarfile "$deb" | tar -xO --wildcards './usr/lib/pkgconfig/*' './usr/lib/cmake/*')" &&
  fail "the package's pkg-config or CMake files name the build folder"
# Debian 13 names some of them with a t64 suffix (the 64-bit time_t ABI).
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for lib in libc6 libstdc++6 libtiff6 libsane1 libqt6widgets6 libfreetype6 libfontconfig1; do
  grep -qxE "$(sed 's/[+.]/\\&/g' <<<"$lib")(t64)?" <<<"$depends" || fail "Depends lacks $lib: $(dpkg-deb -f "$deb" Depends)"
done
# libcups is loaded at run time by libvyrcups.so, which links it.
grep -qxE 'libcups2(t64)?' <<<"$depends" || fail "Depends lacks libcups2: $(dpkg-deb -f "$deb" Depends)"
# Qt's Wayland platform is a plug-in, which dpkg-shlibdeps cannot see.
grep -qw qt6-wayland <<<"$(dpkg-deb -f "$deb" Recommends)" ||
  fail "Recommends lacks qt6-wayland: $(dpkg-deb -f "$deb" Recommends)"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep '^E:' "$work/lintian.log" || cat "$work/lintian.log")"
[ $failures -eq 0 ]
