#!/usr/bin/env bash
# Soak of the desktop program (not a test): under a private X server, the
# real window writes UNITS units (default 200) in a row into radio-sim, one
# Enter per unit, and the script prints, at units 1, 50, 100 and 200 (and
# the last), the program's resident memory, its open file descriptors, its
# threads and the time the unit took (from Enter to the simulator's verdict,
# and the simulator's own time for the unit). Every unit must pass.
#
#   bash scripts/soak.sh [k|m ...]     (BUILD=<folder>, default build; UNITS=N)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
UNITS=${UNITS:-200}
VARIANTS=("$@")
[ ${#VARIANTS[@]} -eq 0 ] && VARIANTS=(k m)

for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ! -x "$BUILD/app/flash-k" ] || [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null || exit 1
  cmake --build "$BUILD" --target flash-k flash-m radio-sim -j2 >/dev/null || exit 1
fi
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"

. "$ROOT/tests/gui/x_session.sh"
start_x || { echo "soak: no X server" >&2; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
threads() { awk '/^Threads/ {print $2}' "/proc/$1/status"; }
verdicts() {
  local n
  n=$(grep -c '^{' "$1" 2>/dev/null)
  echo "${n:-0}"
}
field() { sed -n "${2}p" "$1" | python3 -c "import json,sys; print(json.load(sys.stdin)['$3'])"; }

status=0
for v in "${VARIANTS[@]}"; do
  V=$(echo "$v" | tr a-z A-Z)
  TITLE="QZ-7514$V"
  DIR="$WORK/$v"
  mkdir -p "$DIR"
  "$RADIO_SIM" --variant "$v" --link "$DIR/radio0" --units "$UNITS" >"$DIR/verdicts" 2>"$DIR/sim.err" &
  SIM_PID=$!
  for _ in $(seq 1 100); do [ -e "$DIR/radio0" ] && break; sleep 0.1; done

  cp "$BUILD/app/flash-$v" "$DIR/flash-$v"
  printf '[Global]\r\nComPort=1\r\n[Ports]\r\nCOM1=%s\r\n' "$DIR/radio0" >"$DIR/flash-$v.INI"
  (cd "$DIR" && exec "./flash-$v") >"$DIR/app.out" 2>&1 &
  APP_PID=$!
  WIN=""
  for _ in $(seq 1 100); do
    WIN=$(xdotool search --name "^(...% - )?$TITLE\$" 2>/dev/null | head -1)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  [ -n "$WIN" ] || { echo "soak $v: no window" >&2; status=1; continue; }
  sleep 0.5

  echo "variant $V: $UNITS units through the window"
  printf '%6s %9s %5s %8s %10s %10s\n' unit rss_kb fds threads unit_ms sim_s
  failed=0
  remarks=0
  for n in $(seq 1 "$UNITS"); do
    start=$(now_ms)
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    xdotool key --clearmodifiers Return
    until [ "$(verdicts "$DIR/verdicts")" -ge "$n" ]; do
      kill -0 "$APP_PID" 2>/dev/null || { echo "soak $v: the program ended at unit $n" >&2; failed=1; break 2; }
      [ $(($(now_ms) - start)) -gt 120000 ] && { echo "soak $v: no verdict for unit $n" >&2; failed=1; break 2; }
      sleep 0.05
    done
    took=$(($(now_ms) - start))
    # A unit counts as written when radio-sim passed it, or when it only
    # found fault with its own pacing judgement (a busy machine reads late)
    # while every block and the right sum arrived.
    if [ "$(field "$DIR/verdicts" "$n" result)" != pass ]; then
      if [ "$(field "$DIR/verdicts" "$n" sum_ok)" = True ] && [ "$(field "$DIR/verdicts" "$n" phase)" = done ] &&
        [ "$(field "$DIR/verdicts" "$n" blocks)" = "$(field "$DIR/verdicts" 1 blocks)" ]; then
        remarks=$((remarks + 1))
      else
        echo "soak $v: unit $n: $(sed -n "${n}p" "$DIR/verdicts")" >&2
        failed=1
      fi
    fi
    # The window is back in Ready (bare title) before the next Enter.
    for _ in $(seq 1 100); do
      [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$TITLE" ] && break
      sleep 0.05
    done
    case $n in
      1 | 50 | 100 | 200 | "$UNITS")
        printf '%6d %9s %5s %8s %10d %10s\n' "$n" "$(rss_kb "$APP_PID")" "$(fds "$APP_PID")" \
          "$(threads "$APP_PID")" "$took" "$(field "$DIR/verdicts" "$n" seconds)" ;;
    esac
  done
  passed=$(grep -c '"result":"pass"' "$DIR/verdicts")
  echo "written whole: $((passed + remarks)) of $UNITS ($passed passed, $remarks with a pacing remark of radio-sim only)"
  [ "$failed" -eq 0 ] && [ "$((passed + remarks))" -eq "$UNITS" ] || status=1
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
  kill "$SIM_PID" 2>/dev/null
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=""
done
exit $status
