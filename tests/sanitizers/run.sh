#!/usr/bin/env bash
# The sanitizer suite: builds the "asan" preset (ASan + UBSan, build/asan), runs the unit tests
# and then the end-to-end tests against that program. A sanitizer report ends the process (ASan
# aborts, UBSan halts); ASan's reports also go to a log folder, and the window tests search the
# program's standard error for UBSan's (the GCC runtime ignores its log folder setting). The suite
# fails on any report, also from a program whose end no test watches (under WebDriver).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

cmake --preset asan >/dev/null
# The build runs the sanitized unit tests to list them; leaks of that listing run are no finding.
ASAN_OPTIONS=detect_leaks=0 cmake --build --preset asan --target unit_tests list_operations quillmere
ctest --preset asan

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
chmod 1777 "$logs" # one fault test runs the program as nobody
suppressions="$root/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$logs/asan"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"
export QUILLMERE_APP="$root/build/asan/host/quillmere"

source "$root/tests/session-env.sh"
trap 'rm -rf "$logs" "$XDG_RUNTIME_DIR"' EXIT
status=0
cd tests
dbus-run-session -- node --test --test-concurrency=1 $(ls e2e/*.test.mjs | grep -v '/menu.test.mjs$') ||
  status=$?
# The menu tests' accessibility bus must not outlive them into the other tests' session bus.
dbus-run-session -- node --test --test-concurrency=1 e2e/menu.test.mjs || status=$?
cd "$root"

if compgen -G "$logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$logs"/* >&2
  status=1
fi
exit "$status"
