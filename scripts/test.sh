#!/usr/bin/env bash
# Builds everything and runs the tests: every tier by default, or one tier:
#
#   bash scripts/test.sh [unit|pty|e2e|gui]
#
#   unit  logic, scripted transceiver, controlled clock, headless window
#         (well under a minute)
#   pty   the serial layer over real pseudo-terminals
#   e2e   whole units written into radio-sim by the real programs
#   gui   the real programs in windows on a private X server
#
# BUILD names the build folder (default build/), BUILD_TYPE the CMake build
# type (default RelWithDebInfo). Warnings are errors here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
tier=${1:-}
case "$tier" in
  ""|unit|pty|e2e|gui) ;;
  *) echo "usage: $0 [unit|pty|e2e|gui]" >&2; exit 2 ;;
esac
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DFLASH_WERROR=ON
cmake --build "$BUILD" -j"$(nproc)"
if [ -n "$tier" ]; then
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" -L "^${tier}\$"
else
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
fi
