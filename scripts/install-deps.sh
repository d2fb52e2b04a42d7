#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Does nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential make cmake ninja-build pkg-config
  locales                             # locale sources: a test builds a decimal-comma locale from them
  clang libclang-rt-14-dev            # libFuzzer for the fuzz targets
  libtiff-dev libtiff-tools           # TIFF codec; tiffinfo/tiffcmp check our files
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libjpeg-turbo-progs     # peer decoder for benchmarks; cjpeg/djpeg make and check test files
  libvips-tools                       # vipsthumbnail, the peer of the previewer's load-and-fit benchmark
  imagemagick                         # convert makes bitmaps from outside for the BMP reader's tests
  qpdf poppler-utils ghostscript      # check and render the PDF pages we write
  libleptonica-dev                    # the peer of the previewer's editing benchmarks
  socat                               # the peer of the print sending benchmark
  help2man                            # the programs' man pages, from --help
  qt6-base-dev fonts-ipafont-gothic   # the previewer's window system, and a font for its Japanese texts
  libfontconfig-dev libfreetype-dev   # stamp fonts: enumeration and glyph outlines
  fonts-dejavu-core fonts-liberation2   # faces the font tests and the demo convert
  fonts-dejavu-extra                  # the oblique DejaVu styles the font tests enumerate
  t1utils fontforge-nox               # t1disasm checks our Type 1 programs; fontforge is the benchmark's peer
  libsane-dev libsane1 sane-utils     # the SANE bridge; its tests use the test backend and scanimage
  libcups2-dev                        # the spooler stand-in lists the CUPS queues
  cups-daemon cups-client             # cupsd and lpadmin: the printer tests' private scheduler
  cups                                # its socket backend, which the private scheduler's queues use
)

# The loopback tests resolve "localhost" by name; a system set up by its
# installer has it in /etc/hosts, a bare root file system (debootstrap) has
# no such file at all.
if [ ! -e /etc/hosts ]; then
  echo "install-deps: writing /etc/hosts with localhost"
  if [ "$(id -u)" -eq 0 ]; then
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > /etc/hosts
  else
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' | sudo tee /etc/hosts >/dev/null
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: run this as root (or install sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
