#!/usr/bin/env bash
# Benchmark of the Windows window programs under Wine (not a test): for each
# variant, in a private X server, against radio-sim emulating a 38400 bit/s
# line on a pseudo-terminal that Wine maps as COM1,
#
#   - the tick rate and the CPU used while idling in Ready,
#   - a full write: the time on the line against the line-time bound (the
#     same bound as scripts/bench.sh).
#
#   bash scripts/bench-windows.sh [k|m ...]   (builds with scripts/build-windows.sh)
#
# How it measures, from outside:
#   CPU    utime + stime over 10 s of the program's process and of the Wine
#          server (which carries every cross-thread message), per cent of one
#          core.
#   ticks  The tick thread asks for a tick and then sleeps 1 ms; under Wine
#          8 each such sleep shows as one sched_yield of that thread (and no
#          other thread yields as often). strace counts them per thread over
#          3 s; strace slows the threads down, so the figure is a lower bound.
#   write  radio-sim's own clock (the "seconds" of its verdict).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}
VARIANTS=("$@")
[ ${#VARIANTS[@]} -eq 0 ] && VARIANTS=(k m)
bash scripts/build-windows.sh >/dev/null || exit 1
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null && cmake --build "$BUILD" --target radio-sim -j2 >/dev/null || exit 1
fi
RADIO_SIM="$ROOT/$BUILD/tools/radio-sim/radio-sim"
. "$ROOT/tests/gui/x_session.sh"
. "$ROOT/scripts/wine-env.sh"
trap 'end_session; wine_prefix_stop' EXIT
start_x || { echo "no X server" >&2; exit 1; }
wine_prefix_start "$ROOT/$OUT/wine-prefix"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

for v in "${VARIANTS[@]}"; do
  V=$(echo "$v" | tr a-z A-Z)
  TITLE="QZ-7514$V"
  DIR="$WORK/$v"
  mkdir -p "$DIR"
  "$RADIO_SIM" --variant "$v" --link "$WORK/radio0" --units 1 --line-rate >"$DIR/verdicts" 2>"$DIR/sim.err" &
  SIM_PID=$!
  for _ in $(seq 1 100); do [ -e "$WORK/radio0" ] && break; sleep 0.1; done
  wine_map_com1 "$WORK/radio0" || exit 1
  cp "$OUT/flash-$v.exe" "$DIR/"
  printf '[Global]\r\nComPort=1\r\n' >"$DIR/flash-$v.INI"
  (cd "$DIR" && exec wine "./flash-$v.exe") >"$DIR/app.out" 2>&1 &
  APP_PID=$!
  WIN=""
  for _ in $(seq 1 300); do
    WIN=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  [ -z "$WIN" ] && { echo "$v: no window" >&2; exit 1; }
  EXE_PID=""
  for _ in $(seq 1 50); do
    EXE_PID=$(pgrep -x "flash-$v.exe" | head -1)
    [ -n "$EXE_PID" ] && break
    sleep 0.1
  done
  [ -z "$EXE_PID" ] && { echo "$v: no process flash-$v.exe" >&2; exit 1; }
  SERVER_PID=$WINESERVER_PID
  sleep 2
  # Ticks: yields of the busiest yielding thread over 3 s.
  timeout 3 strace -f -qq -e trace=sched_yield -o "$DIR/strace" -p "$EXE_PID" 2>/dev/null
  TICKS=$(awk '{print $1}' "$DIR/strace" 2>/dev/null | sort | uniq -c | sort -rn | awk 'NR==1 {print int($1 / 3)}')
  sleep 1
  C1=$(( $(cpu_ticks "$EXE_PID") + $(cpu_ticks "$SERVER_PID") )); S1=$(date +%s%N)
  sleep 10
  C2=$(( $(cpu_ticks "$EXE_PID") + $(cpu_ticks "$SERVER_PID") )); S2=$(date +%s%N)
  HZ=$(getconf CLK_TCK)
  IDLE=$(python3 -c "print(f'{100.0 * ($C2 - $C1) / $HZ / (($S2 - $S1) / 1e9):.2f}')")
  # A full write, pressing Enter until the unit starts.
  for _ in $(seq 1 10); do
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    xdotool key Return
    for _ in $(seq 1 30); do
      xdotool getwindowname "$WIN" 2>/dev/null | grep -q "% - $TITLE\$" && break 2
      sleep 0.1
    done
  done
  for _ in $(seq 1 6000); do
    grep -q '^{' "$DIR/verdicts" 2>/dev/null && break
    sleep 0.1
  done
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=""
  python3 - "$v" "$DIR/verdicts" "${TICKS:-?}" "$IDLE" <<'PY'
import json, sys
v, path, ticks, idle = sys.argv[1:]
lines = [l for l in open(path) if l.startswith("{")]
if not lines:
    print(f"variant {v}: no verdict from radio-sim"); sys.exit(1)
d = json.loads(lines[0])
line = d["line_bytes"] * 10 / 38400
if v == "k":
    waits = 0.100 + max(d["wake_strings"] - 1, 0) * 0.050 + d["writer_blocks"] * 0.040 + 0.500
else:
    waits = 0.100 + 1.000
bound = line + waits
print(f"variant {v} (flash-{v}.exe under Wine): result {d['result']}, write {d['seconds']:.2f} s, "
      f"line-time bound {bound:.2f} s, ratio {d['seconds'] / bound:.3f}; "
      f"idle in Ready: >= {ticks} ticks/s, {idle} % CPU (program + Wine server)")
PY
done
