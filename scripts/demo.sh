#!/usr/bin/env bash
# Demo run: the release program built against the local stand-in service on port 5052, which runs
# while the app does. Run scripts/install-deps.sh once before.
# Sign in with demo@quillmere.test / demo-password.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

source "$root/scripts/lib/run_app.sh"

cmake --preset demo
cmake --build --preset demo

service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_service EXIT

node tests/fake-service/service.mjs --port 5052 &
service_pid="$!"
for _ in $(seq 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/5052) 2>/dev/null; then break; fi
  kill -0 "$service_pid" 2>/dev/null || { echo "demo: the stand-in service did not start" >&2; exit 1; }
  sleep 0.1
done

echo "demo: sign in with demo@quillmere.test / demo-password"
run_app build/demo/host/quillmere
