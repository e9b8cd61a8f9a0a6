#!/usr/bin/env bash
# Runs every test from a fresh clone: installs what is missing, builds the test preset, runs the
# unit tests, the sign-in page in Chromium, and the application window under Xvfb over WebDriver.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

bash scripts/install-deps.sh
npm ci --prefix tests --no-audit --no-fund --loglevel=error

cmake --preset test
cmake --build --preset test
ctest --preset test

# Installation and packaging: a release build installed into a staging folder, and its .deb.
bash tests/packaging/check_install.sh

# Each end-to-end test file starts an Xvfb of its own; all of them share one session bus, as on a
# desktop (without one, every GTK and WebKit process would start a bus of its own).
unset DISPLAY WAYLAND_DISPLAY
export NO_AT_BRIDGE=1
export QUILLMERE_APP="$root/build/test/host/quillmere"
cd tests
status=0
dbus-run-session -- node --test --test-concurrency=1 web/ \
  $(ls e2e/*.test.mjs | grep -v '/menu.test.mjs$') || status=$?
# The menu tests read the menu bar through an accessibility bus of their own, which must not
# outlive them into other tests' session bus.
dbus-run-session -- node --test --test-concurrency=1 e2e/menu.test.mjs || status=$?
exit "$status"
