#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, build/fuzz) and runs each one for a bounded
# time, starting from its seed corpus in fuzz/corpus/<target>/. New inputs go to
# build/fuzz/corpus/<target>/ and crash reproducers to build/fuzz/artifacts/<target>/; the seeds
# in the repository are only read. Exits non-zero when a target finds a fault.
#
#   fuzz/run.sh [seconds per target, default 30] [target...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
[[ $# -gt 0 ]] && shift
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] ||
  targets=(builtin_request_fuzz quote_path_fuzz bridge_message_fuzz permission_fuzz)
build="${QUILLMERE_FUZZ_BUILD:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_FUZZ=ON -DQUILLMERE_TESTS=OFF -DQUILLMERE_SERVICE_ORIGIN=http://localhost:5052 >/dev/null
# The asset embedding tool is built sanitized too and runs during the build; its leaks at exit
# are of no interest here.
ASAN_OPTIONS=detect_leaks=0 ninja -C "$build" -j"${QUILLMERE_FUZZ_JOBS:-2}" "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  log="$build/$target.log"
  dict=()
  [[ -f "$root/fuzz/dict/$target.dict" ]] && dict=("-dict=$root/fuzz/dict/$target.dict")
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dict[@]}" "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "$target: ${runs:-?} executions in ${seconds} s, no fault"
  else
    status=1
    echo "$target: FAULT FOUND (reproducer in $artifacts/), log $log:"
    grep -v '^#' "$log" | tail -n 60
  fi
done
exit "$status"
