#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds a small host outside the
# tree against the installed headers and libraries alone (found through
# pkg-config and through find_package), and runs it: it must start the library and list the data sources of the installed manager.
# Arguments: the build folder, the C++ compiler, the project's version.
set -euo pipefail
build=$1
cxx=$2
version=$3
if ! command -v help2man >/dev/null && [ -z "${CI:-}" ]; then
  echo "help2man is missing: run scripts/install-deps.sh"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(cd "$work/prefix" && ls -d lib*/ | head -1)
libdir=${libdir%/}
[ -f "$work/prefix/include/vyr/scanlib/vyrtwain.h" ] || { echo "no public header installed"; exit 1; }
# Printers are listed through a module loaded on first use, installed beside the platform library.
[ -f "$work/prefix/$libdir/libvyrcups.so" ] || { echo "no CUPS module installed"; exit 1; }
for page in vyrscan drawgen pelorin-cli; do
  [ -f "$work/prefix/share/man/man1/$page.1.gz" ] || { echo "no man page of $page"; exit 1; }
done

# Outside the tree, built twice, with what the installation says alone:
# its pkg-config file, and its CMake package's imported target.
cp "$(dirname "$0")/host.cpp" "$work/host.cpp"
pc_flags=$(PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig" pkg-config --cflags --libs vyrtwain)
"$cxx" -std=c++20 "$work/host.cpp" -o "$work/host-pc" $pc_flags
mkdir "$work/cmake-host"
cat >"$work/cmake-host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(outside_host CXX)
find_package(VyrTwain 0.1 REQUIRED)
add_executable(host ../host.cpp)
target_link_libraries(host PRIVATE VyrTwain::VyrTwain)
CMAKE
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-host/build" >/dev/null

# The application directory holds the language resource module.
mkdir "$work/app"
ln -s "$work/prefix/share/vyr/Tollang.dll" "$work/app/Tollang.dll"
cd "$work/app"
for host in "$work/host-pc" "$work/cmake-host/build/host"; do
  out=$(env -u VYR_WINDIR HOME="$work" VYR_SYSTEMDRIVE="$work" LD_LIBRARY_PATH="$work/prefix/$libdir" "$host")
  echo "$out"
  grep -q '^source: VYR W-10 Scanner$' <<<"$out" || { echo "$host does not list the W-10"; exit 1; }
done
for program in "$work/prefix/bin/"*; do
  [ -L "$program" ] && continue  # the mode names of vyrprint
  [ "$("$program" --version)" = "$(basename "$program") $version" ] || { echo "$program --version"; exit 1; }
done
