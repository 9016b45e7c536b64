#!/usr/bin/env bash
# Builds every configuration and runs every test: the Linux program (plain and with address
# and undefined-behaviour sanitizers), the unit tests once more under the thread sanitizer,
# the Windows program under Wine, a second build of the three programs elsewhere that must
# give the same bytes, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

passed=0
failed=0
status=0
count() {  # adds up ctest's summary line
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  else
    failed=$((failed + 1))
  fi
}

# The thread sanitizer maps its shadow memory at fixed places, which a kernel randomizing
# more address bits than it expects can collide with: its tests run without that randomness.
run_ctest() {
  if [ "$1" = linux-tsan ]; then
    setarch "$(uname -m)" -R ctest --preset "$1"
  else
    ctest --preset "$1"
  fi
}

for preset in linux windows linux-asan linux-tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  log=$(mktemp)
  run_ctest "$preset" 2>&1 | tee "$log" || status=1
  count "$log"
  rm -f "$log"
done

echo "=== reproducible programs (built once more elsewhere, compared)"
if scripts/check-reproducible.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi

echo "=== fuzz"
if scripts/fuzz.sh "${ZV_FUZZ_SECONDS:-20}"; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi

echo "all: $passed passed, $failed failed"
exit $status
