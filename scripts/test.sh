#!/usr/bin/env bash
# Installs what the tests need, then builds and runs the whole suite twice:
# a normal build, and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# Warnings are errors here, and only here. KESTREL_JOBS caps the parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh --test

jobs=${KESTREL_JOBS:-$(nproc)}
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=ON -DKESTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900)
}

run_suite build/release -DKESTREL_BENCH=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DKESTREL_SANITIZE=ON -DKESTREL_BENCH=OFF
echo "All tests passed."
