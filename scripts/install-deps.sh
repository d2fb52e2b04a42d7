#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Does nothing when everything is already present.
set -euo pipefail

# Run by root, or through sudo: checked before anything needs it.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: run this as root, or install sudo" >&2
    exit 1
  fi
  SUDO="sudo"
fi

# The loopback tests resolve "localhost" by name, and some packages' set-up
# (ssl-cert) the machine's own name; a system set up by its installer has
# both in /etc/hosts, a bare root file system (debootstrap) has no such file.
# (VYR_HOSTS_FILE: another file, for the script's own test.)
hosts=${VYR_HOSTS_FILE:-/etc/hosts}
host=$(uname -n)
if [ ! -e "$hosts" ]; then
  echo "install-deps: writing $hosts with localhost"
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' | $SUDO tee "$hosts" >/dev/null
fi
if [ -n "$host" ] && ! grep -qw -- "$host" "$hosts"; then
  echo "install-deps: adding $host to $hosts"
  printf '127.0.1.1\t%s\n' "$host" | $SUDO tee -a "$hosts" >/dev/null
fi

# apt's own output goes to a log; the terminal gets one line per step.
log=${TMPDIR:-/tmp}/vyr-install-deps.log
log_started=0
apt_step() {
  local what=$1
  shift
  [ $log_started -eq 1 ] || : >"$log"
  log_started=1
  echo "install-deps: $what"
  if ! $SUDO env DEBIAN_FRONTEND=noninteractive "$@" >>"$log" 2>&1; then
    echo "install-deps: $what failed; apt's output is in $log" >&2
    exit 1
  fi
}

# Names that differ between Debian releases: the first that apt knows is
# set into the variable. A fresh root has no package lists: fetched first.
lists_fetched=0
choose() {
  local var=$1 name
  shift
  if [ $lists_fetched -eq 0 ] && ! apt-cache show "$@" >/dev/null 2>&1; then
    apt_step "fetching the package lists" apt-get update
    lists_fetched=1
  fi
  for name in "$@"; do
    if apt-cache show "$name" >/dev/null 2>&1; then
      printf -v "$var" '%s' "$name"
      return
    fi
  done
  printf -v "$var" '%s' "$1"
}
choose clang_rt libclang-rt-14-dev libclang-rt-19-dev libclang-rt-dev

packages=(
  build-essential make cmake ninja-build pkg-config
  locales                             # locale sources: a test builds a decimal-comma locale from them
  clang "$clang_rt"                    # libFuzzer for the fuzz targets
  libtiff-dev libtiff-tools           # TIFF codec; tiffinfo/tiffcmp check our files
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libjpeg-turbo-progs     # peer decoder for benchmarks; cjpeg/djpeg make and check test files
  libvips-tools                       # vipsthumbnail, the peer of the previewer's load-and-fit benchmark
  imagemagick                         # convert makes bitmaps from outside for the BMP reader's tests
  qpdf poppler-utils ghostscript      # check and render the PDF pages we write
  libleptonica-dev                    # the peer of the previewer's editing benchmarks
  socat                               # the peer of the print sending benchmark
  img2pdf                             # with tiffcp, the peer of the SANE stack benchmark's PDF
  help2man man-db                     # the programs' man pages, from --help; lexgrog checks them
  lintian                             # checks the Debian package that ./vyr package makes
  qt6-base-dev fonts-ipafont-gothic   # the previewer's window system, and a font for its Japanese texts
  libfontconfig-dev libfreetype-dev   # stamp fonts: enumeration and glyph outlines
  fonts-dejavu-core fonts-liberation2   # faces the font tests and the demo convert
  fonts-dejavu-extra                  # the oblique DejaVu styles the font tests enumerate
  t1utils fontforge-nox               # t1disasm checks our Type 1 programs; fontforge is the benchmark's peer
  libsane-dev libsane1 sane-utils     # the SANE bridge; its tests use the test backend and scanimage
  libcups2-dev                        # the spooler stand-in lists the CUPS queues
  cups-daemon cups-client             # cupsd and lpadmin: the printer tests' private scheduler
  cups                                # its socket backend, which the private scheduler's queues use
  # The printer application: PAPPL, and ipptool for the tests that print to
  # it (their documents come from ghostscript, above).
  libpappl-dev cups-ipp-utils
)

# The previewer on a real desktop: its tests start a private X server with a
# window manager, drive it as a person does and look at what it shows.
packages+=(
  xvfb openbox                        # the X server and the window manager of each test
  xdotool x11-apps x11-utils          # keys, clicks and window sizes; xwd captures, xprop waits
  x11-xserver-utils                   # xrandr and xset for the screen's settings
  desktop-file-utils appstream        # desktop-file-validate and appstreamcli check Pelorin's desktop files
  shared-mime-info                    # update-mime-database builds the MIME database of an installed prefix
  qt6-translations-l10n               # Qt's own texts in Japanese for the previewer's Japanese module
  weston qt6-wayland                  # the compositor of the Wayland tests, and Qt's Wayland platform
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
[ $lists_fetched -eq 1 ] || apt_step "fetching the package lists" apt-get update
apt_step "installing ${#missing[@]} packages (apt's output: $log)" \
  apt-get install -y --no-install-recommends "${missing[@]}"
