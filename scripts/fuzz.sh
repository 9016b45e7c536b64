#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each of them for a bounded
# time on its corpus under build/fuzz-corpus/<target>, which grows from run to run.
# Committed starting inputs are in fuzz/seeds/<target>, dictionaries in fuzz/<target>.dict.
# Findings go to build/fuzz-artifacts/. Exit status 1 when any target found something.
#
#   scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done

cmake --preset fuzz >/dev/null
# Only the fuzz targets: the rest of the program is built and tested by the other presets.
cmake --build --preset fuzz --target "${targets[@]}"

mkdir -p build/fuzz-artifacts
# The targets restore into a memory file system; anything still written to a temporary file
# goes to tmpfs, which costs no disk writes.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
for name in "${targets[@]}"; do
  corpus=build/fuzz-corpus/$name
  mkdir -p "$corpus"
  dirs=("$corpus")  # new inputs are added to the first directory only
  [ -d "fuzz/seeds/$name" ] && dirs+=("fuzz/seeds/$name")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -print_final_stats=1 -artifact_prefix="build/fuzz-artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  echo "=== $name: $seconds s"
  if ! "build/fuzz/fuzz/$name" "${args[@]}" "${dirs[@]}" 2>"build/fuzz-artifacts/$name.log"; then
    tail -n 40 "build/fuzz-artifacts/$name.log"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov:' "build/fuzz-artifacts/$name.log" | tail -n 3
  fi
done
exit $status
