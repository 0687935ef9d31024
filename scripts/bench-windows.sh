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
#   ticks  The tick thread asks for a tick and then sleeps until 1 ms after
#          it has run, mostly in one system delay, which under Wine 8 shows
#          as one sched_yield of that thread (and no other thread yields as
#          often); a tick that ran longer than expected adds a second one.
#          strace counts them per thread over 3 s; strace slows the threads
#          down, so the figure is a rough one.
#   write  radio-sim's own clock (the "seconds" of its verdict).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
. scripts/lib/common.sh
. scripts/lib/wine.sh
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}
variants_or_all "$@"
bash scripts/build-windows.sh >/dev/null || exit 1
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null && cmake --build "$BUILD" --target radio-sim -j2 >/dev/null || exit 1
fi
RADIO_SIM="$ROOT/$BUILD/tools/radio-sim/radio-sim"
start_x || { echo "no X server" >&2; exit 1; }
wine_prefix_start "$ROOT/$OUT/wine-prefix"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

for v in "${VARIANTS[@]}"; do
  begin_variant "$OUT" "$v"
  sim_start "$DIR" "$v" --units 1 --line-rate
  wine_map_com1 "$DIR/radio0" || exit 1
  private_copy "$OUT/flash-$v.exe" "$DIR"
  wine_app_start "$DIR" || exit 1
  WIN=$(find_window "$TITLE" 30)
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
  # A full write.
  enter_until_started
  wait_for 600 verdicts 1
  app_stop
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=""
  PYTHONPATH="$ROOT/scripts/lib" python3 - "$v" "$DIR/verdicts" "${TICKS:-?}" "$IDLE" <<'PY'
import sys
from line_bound import bound, first_verdict, program_seconds
v, path, ticks, idle = sys.argv[1:]
d = first_verdict(path)
if d is None:
    print(f"variant {v}: no verdict from radio-sim"); sys.exit(1)
b = bound(v, d)
print(f"variant {v} (flash-{v}.exe under Wine): result {d['result']}, write {d['seconds']:.2f} s, "
      f"line-time bound {b:.2f} s, ratio {d['seconds'] / b:.3f} ({program_seconds(d) / b:.3f} less radio-sim's "
      f"own lateness); "
      f"idle in Ready: ~{ticks} ticks/s, {idle} % CPU (program + Wine server, target <= 5)")
PY
done
