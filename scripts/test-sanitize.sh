#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (leak checks included) and runs the unit and
# pseudo-terminal tests; `all` adds the end-to-end tests against radio-sim.
# Any sanitizer report fails the run: every report ends its process with an
# error, and the test that ran it fails.
#
#   scripts/test-sanitize.sh        unit and pseudo-terminal tests
#   scripts/test-sanitize.sh all    ... and the end-to-end tests
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-sanitize}
JOBS=${JOBS:-$(nproc)}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The window programs add nothing to these tiers; the build leaves them out.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DFLASH_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="$SAN" >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
export LSAN_OPTIONS="exitcode=88"

tiers='^(unit|pty)$'
[ "${1:-}" = all ] && tiers='^(unit|pty|e2e)$'
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -L "$tiers"
