#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Safe to run again; uses sudo only when not root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format gdb
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # end-to-end tests: virtual display, session bus, WebDriver, browser, node
  xvfb xauth x11-utils xdotool python3-xlib python3-gi gir1.2-atspi-2.0 at-spi2-core libglib2.0-bin
  dbus-bin dbus-daemon webkit2gtk-driver chromium nodejs
  # artwork and screenshots
  librsvg2-bin imagemagick icnsutils
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # packaging checks
  desktop-file-utils appstream lintian dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some Node.js builds bundle npm; Debian's splits it out.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
