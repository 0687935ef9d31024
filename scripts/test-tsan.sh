#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer and runs the unit,
# pseudo-terminal and end-to-end tiers. The threads worth watching are the
# tick thread and the GUI thread's synchronised calls (window logic on the
# headless toolkit, in the unit tier), the transmit task and the interval
# timer of the serial layer (pty tier), and the console program's several
# ports, its tick thread and its stdin reader, with radio-sim, in the end to
# end tier.
#
# Any report fails the run: every instrumented process halts at its first
# report with exit code 66, which fails the test that ran it; and since a
# program started by an end-to-end test may be judged only by radio-sim's
# verdict (and an end-to-end test may be tried twice, below), every report is
# also kept in $BUILD/tsan-logs/ and the script fails when that folder is not
# empty at the end.
#
#   scripts/test-tsan.sh        build, then the unit, pty and e2e tiers
#
# Prints how long the build and the tests took.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-tsan}
JOBS=${JOBS:-$(nproc)}
TSAN="-fsanitize=thread -fno-omit-frame-pointer -O1"
mkdir -p "$BUILD"

# ThreadSanitizer needs its fixed shadow layout; on a kernel that spreads
# mappings wider than it expects it stops at start with "unexpected memory
# mapping". A tiny probe tells; then the whole run (the build-time image
# generator included) goes under setarch -R, without address randomisation.
if [ -z "${FLASH_TSAN_NO_ASLR:-}" ]; then
  printf 'int main() { return 0; }\n' >"$BUILD/tsan-probe.cpp"
  "${CXX:-c++}" -fsanitize=thread "$BUILD/tsan-probe.cpp" -o "$BUILD/tsan-probe"
  if ! "$BUILD/tsan-probe" >"$BUILD/tsan-probe.log" 2>&1; then
    if grep -q "unexpected memory mapping" "$BUILD/tsan-probe.log"; then
      echo "test-tsan: address randomisation too wide for ThreadSanitizer; running under setarch -R"
      FLASH_TSAN_NO_ASLR=1 exec setarch "$(uname -m)" -R bash "$0" "$@"
    fi
    cat "$BUILD/tsan-probe.log" >&2
    exit 1
  fi
fi

# Debug keeps the assertions; -O1 (placed before Debug's own flags, which add
# no level) keeps the instrumented programs fast enough for the real-time
# conversation of the end-to-end tier. The window programs add nothing to
# these tiers; the window logic runs on the headless toolkit in the unit tier.
start=$(date +%s)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DFLASH_BUILD_GUI=OFF -DFLASH_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$TSAN" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
built=$(date +%s)

logs="$PWD/$BUILD/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$logs/tsan"

status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -L '^(unit|pty)$' || status=$?
# The end-to-end tests run in real time, and the instrumented programs run
# several times slower: on a loaded machine a unit can miss an answer or a
# test can read radio-sim's verdict before it is written. Such a test gets a
# second try. A report is never lost to the retry: it stays in $logs.
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -L '^e2e$' --repeat until-pass:2 || status=$?
done_at=$(date +%s)

if compgen -G "$logs/tsan*" >/dev/null; then
  echo "test-tsan: ThreadSanitizer reports:"
  for f in "$logs"/tsan*; do
    echo "== $f"
    cat "$f"
  done
  status=1
fi
echo "test-tsan: build $((built - start)) s, tests $((done_at - built)) s"
exit "$status"
