#!/usr/bin/env bash
# Runs every test from a fresh clone: installs what is missing, builds the test preset, runs the
# unit tests, the packaging check, a short fuzzing run, the sign-in page in Chromium and the
# application window under Xvfb over WebDriver, then the unit and window tests under sanitizers.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

bash scripts/install-deps.sh
npm ci --prefix tests --no-audit --no-fund --loglevel=error

cmake --preset test
cmake --build --preset test
ctest --preset test

status=0
# Installation and packaging: a release build installed into a staging folder, and its .deb.
bash tests/packaging/check_install.sh || status=$?

# A short fuzzing run of every fuzz target (about half a minute each) from the seed corpus.
bash fuzz/run.sh 30 || status=$?

# Each end-to-end test file starts an Xvfb of its own; all of them share one session bus, as on a
# desktop (without one, every GTK and WebKit process would start a bus of its own).
source "$root/tests/session-env.sh"
(
  export QUILLMERE_APP="$root/build/test/host/quillmere"
  cd tests
  result=0
  dbus-run-session -- node --test --test-concurrency=1 web/ \
    $(ls e2e/*.test.mjs | grep -v '/menu.test.mjs$') || result=$?
  # The menu tests read the menu bar through an accessibility bus of their own, which must not
  # outlive them into other tests' session bus.
  dbus-run-session -- node --test --test-concurrency=1 e2e/menu.test.mjs || result=$?
  exit "$result"
) || status=$?

# The unit and window tests once more, built with AddressSanitizer and UBSan.
bash tests/sanitizers/run.sh || status=$?
exit "$status"
