#!/usr/bin/env bash
# Development run: the page server (pages straight from src/, port 8080), the local stand-in service
# (port 5052) and a development build of the app whose window loads the pages from the page server.
# Edit src/ and reload the window. The servers stop when the app exits.
# Sign in with demo@quillmere.test / demo-password.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT

# wait_for_port PID PORT: until PORT accepts connections; fails when the server PID has ended.
wait_for_port() {
  local pid="$1" port="$2"
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "dev: the server for port $port did not start" >&2; return 1; }
    sleep 0.1
  done
  echo "dev: nothing answers on port $port" >&2
  return 1
}

node tests/fake-service/dev-server.mjs --port 8080 &
pids+=("$!")
wait_for_port "$!" 8080
# The window's sign-in page is the page server's, so the service's sign-out buttons lead there.
node tests/fake-service/service.mjs --port 5052 --return-to http://localhost:8080/index.html &
pids+=("$!")
wait_for_port "$!" 5052

source "$root/scripts/lib/run_app.sh"

cmake --preset dev
cmake --build --preset dev
echo "dev: sign in with demo@quillmere.test / demo-password"
run_app build/dev/host/quillmere
