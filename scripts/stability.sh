#!/usr/bin/env bash
# Runs the window tests (the application under Xvfb over WebDriver) many times in a row against
# the test build and reports how many runs failed and which tests failed in them. Logs of failed
# runs are kept in build/stability/.
#
#   scripts/stability.sh [runs, default 20]
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-20}"
logs="$root/build/stability"
cd "$root"
cmake --preset test >/dev/null && cmake --build --preset test || exit 1
rm -rf "$logs" && mkdir -p "$logs"

source "$root/tests/session-env.sh"
export QUILLMERE_APP="$root/build/test/host/quillmere"
failed_runs=0
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  started=$SECONDS
  status=0
  (
    cd tests &&
      dbus-run-session -- node --test --test-concurrency=1 \
        $(ls e2e/*.test.mjs | grep -v '/menu.test.mjs$') &&
      dbus-run-session -- node --test --test-concurrency=1 e2e/menu.test.mjs
  ) >"$log" 2>&1 || status=$?
  if [[ $status -eq 0 ]]; then
    rm -f "$log"
    echo "run $run/$runs: passed ($((SECONDS - started)) s)"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run/$runs: FAILED ($((SECONDS - started)) s), log $log"
    grep -E '^\s*not ok ' "$log" | sed -E 's/^\s*not ok [0-9]+ - /    /' | sort -u
  fi
done
echo "stability: $((runs - failed_runs)) of $runs runs passed, $failed_runs failed"
[[ $failed_runs -eq 0 ]]
