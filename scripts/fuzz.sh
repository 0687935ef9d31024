#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while from its seed corpus
# in tests/fuzz/corpus/. Prints each target's figures; a crash, a leak, a
# sanitizer report or a broken invariant fails the run, and the input that
# caused it is kept under $WORK/artifacts/.
#
#   scripts/fuzz.sh                 every target for 30 s
#   SECONDS_EACH=600 scripts/fuzz.sh fuzz_text   one target for 10 minutes
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build-fuzz}
WORK=${WORK:-$BUILD/work}
SECONDS_EACH=${SECONDS_EACH:-30}
JOBS=${JOBS:-$(nproc)}
TARGETS=(fuzz_text fuzz_splitter fuzz_settings fuzz_comm_open fuzz_packet fuzz_radiosim fuzz_rfc2217)
[ $# -gt 0 ] && TARGETS=("$@")

CXX_FUZZ=${CXX_FUZZ:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$CXX_FUZZ" ]; then
  echo "fuzz.sh: clang++ is needed (Debian: clang, libclang-rt-14-dev)" >&2
  exit 1
fi
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLASH_FUZZ=ON -DFLASH_BUILD_GUI=OFF -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$WORK/artifacts"
failed=0
printf '%-16s %10s %8s %6s %8s %s\n' target executions exec/s cov features result
for t in "${TARGETS[@]}"; do
  corpus="$WORK/corpus/$t"
  mkdir -p "$corpus"
  log="$WORK/$t.log"
  set +e
  "$BUILD/tests/fuzz/$t" "$corpus" "$ROOT/tests/fuzz/corpus/$t" -max_total_time="$SECONDS_EACH" \
    -print_final_stats=1 -rss_limit_mb=2048 -artifact_prefix="$WORK/artifacts/$t-" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc, see $log)"
    failed=1
  fi
  printf '%-16s %10s %8s %6s %8s %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $failed
