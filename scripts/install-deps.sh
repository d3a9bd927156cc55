#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Idempotent: packages already present are left alone, and apt-get update runs at most once.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config git python3
  # fuzzing harnesses (make fuzz): clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # terminal client
  libcurl4-openssl-dev libjansson-dev libpulse-dev libmpg123-dev
  libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev
  # desktop application
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  # signed desktop updates: libsodium checks them, minisign signs the test updates
  libsodium-dev minisign
  # test and demo tools: terminal, sound server, audio and image makers, display
  tmux pulseaudio pulseaudio-utils sox libsox-fmt-mp3 lame mpg123
  imagemagick openssl ca-certificates xvfb xauth dbus-x11 procps
  # desktop window and tray tests: a notification area, clicks, window geometry
  python3-xlib xdotool wmctrl x11-utils util-linux
  # covers as pictures: terminals that show sixel graphics and the picture protocol
  xterm kitty
  # page-script unit tests; curl, which the desktop program runs for plug-in downloads
  nodejs curl
  # benchmarks: instruction counts where wall time is noisy
  valgrind
  # packages and their checks (make package, the install tests): dpkg-shlibdeps,
  # lintian, AppStream and desktop-entry validators, groff for the manual pages
  dpkg-dev lintian appstream desktop-file-utils groff
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
