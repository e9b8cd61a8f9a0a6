#!/usr/bin/env bash
# A long fuzzing run: every target for the given time (default one hour each) from the seeds plus
# what earlier runs found (build/fuzz/corpus/). Afterwards, to keep new finds as seeds, minimise
# them into the repository's corpus:
#   build/fuzz/fuzz/<target> -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
#
#   scripts/fuzz.sh [seconds per target, default 3600] [target...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-3600}"
[[ $# -gt 0 ]] && shift
exec "$root/fuzz/run.sh" "$seconds" "$@"
