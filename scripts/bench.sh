#!/usr/bin/env bash
# Benchmark of the desktop programs (not a test): for each variant, under a
# private X server and against radio-sim emulating a 38400 bit/s line,
#
#   - the time from start to the Ready block and the resident memory,
#   - the tick rate and the CPU used while idling in Ready (10 s),
#   - a full write: the time on the line against the line-time bound;
#
# then the console program's benchmark for the same variants
# (scripts/bench-console.sh: one port, four at once, its CPU writing and
# waiting), so that one run prints every figure beside its goal.
#
#   bash scripts/bench.sh [k|m ...]      (BUILD=<folder>, default build;
#                                         WINDOW_ONLY=1: the window alone)
#
# How it measures, from outside the program:
#   ticks     The tick thread does nothing but ask for a tick (one write to
#             the event loop's wake-up counter), sleep 1 ms and ask again, so the
#             write count of that one thread (/proc/<pid>/task/<tid>/io,
#             syscw) is the number of ticks asked for.
#   Ready     Start to the 5th tick asked for: the 4th tick (Opening, Reset,
#             Standby, Ready) has then run and shown the Ready block.
#   CPU       utime + stime of the whole process (/proc/<pid>/stat) over 10 s.
#   write     radio-sim's own clock: first byte to the port's close
#             ("seconds" of its verdict), the bytes it saw on the line
#             ("line_bytes"), and what it counted of the conversation.
#   bound     the bytes on the line that wait for each other (the program's
#             and the answers) x 10 bits / 38400 + the waits the
#             conversation mandates (scripts/lib/line_bound.py).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
. scripts/lib/common.sh
BUILD=${BUILD:-build}
variants_or_all "$@"

cmake -S . -B "$BUILD" >/dev/null || exit 1
# shellcheck disable=SC2046
cmake --build "$BUILD" --target $(program_targets flash) radio-sim -j2 >/dev/null || exit 1
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"
start_x || { echo "no X server" >&2; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
tick_thread() {
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(basename "$t")" = "$1" ] && continue
    echo "$(basename "$t")"
    return
  done
}
writes_of() { awk '/^syscw/ {print $2}' "/proc/$1/task/$2/io" 2>/dev/null || echo 0; }

for v in "${VARIANTS[@]}"; do
  begin_variant "$BUILD" "$v"
  sim_start "$DIR" "$v" --units 1 --line-rate
  private_copy "$BUILD/app/flash-$v" "$DIR" "$DIR/radio0"

  # Start to Ready.
  T0=$(now_ms)
  app_start "$DIR"
  TID=""
  READY=""
  for _ in $(seq 1 5000); do
    [ -z "$TID" ] && TID=$(tick_thread "$APP_PID")
    if [ -n "$TID" ] && [ "$(writes_of "$APP_PID" "$TID")" -ge 5 ]; then
      READY=$(($(now_ms) - T0))
      break
    fi
    sleep 0.001
  done
  WIN=$(find_window "$TITLE" 5)
  [ -z "$WIN" ] && { echo "$v: no window" >&2; cat "$DIR/app.out" >&2; exit 1; }
  sleep 0.5

  # Idle in Ready: ticks over 2 s, CPU over 10 s.
  W1=$(writes_of "$APP_PID" "$TID"); S1=$(date +%s%N)
  sleep 2
  W2=$(writes_of "$APP_PID" "$TID"); S2=$(date +%s%N)
  TICKS=$(python3 -c "print(round(($W2 - $W1) / (($S2 - $S1) / 1e9)))")
  C1=$(cpu_ticks "$APP_PID"); S1=$(date +%s%N)
  sleep 10
  C2=$(cpu_ticks "$APP_PID"); S2=$(date +%s%N)
  HZ=$(getconf CLK_TCK)
  IDLE=$(python3 -c "print(f'{100.0 * ($C2 - $C1) / $HZ / (($S2 - $S1) / 1e9):.2f}')")
  RSS=$(awk '/^VmRSS/ {print $2}' "/proc/$APP_PID/status")

  # A full write.
  E0=$(now_ms)
  enter_until_started
  # A K unit takes a little over two minutes at 38400 bit/s; 10 minutes at most.
  wait_for 600 verdicts 1
  E1=$(now_ms)
  app_stop
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=""

  PYTHONPATH="$ROOT/scripts/lib" python3 - "$v" "$DIR/verdicts" "$READY" "$TICKS" "$IDLE" "$RSS" "$((E1 - E0))" <<'EOF'
import sys
from line_bound import first_verdict, line_seconds, program_seconds, waits
v, path, ready, ticks, idle, rss, wall = sys.argv[1:]
d = first_verdict(path)
if d is None:
    print(f"variant {v}: no verdict from radio-sim"); sys.exit(1)
line = line_seconds(d, v)
mandated = waits(v, d)
bound = line + mandated
measured = d["seconds"]
ticks = int(ticks)
per_tick = 1.0 / ticks if ticks > 0 else 0.0
tick_share = d["blocks"] * per_tick
verdict = d["result"] + (f" ({d['reason']})" if d.get("reason") else "")
print(f"variant {v}: verdict {verdict}  {d['blocks']} ROM blocks, {d['line_bytes']} bytes on the line")
print(f"  write time       {measured:8.3f} s   (Enter to verdict {int(wall)/1000:.3f} s)")
print(f"  line-time bound  {bound:8.3f} s   ({line:.3f} s of bytes + {mandated:.3f} s of mandated waits)")
print(f"  ratio            {measured / bound:8.4f}     target <= 1.03"
      f"  ({program_seconds(d) / bound:.4f} less radio-sim's own lateness of {d['answer_late_ms'] / 1000:.3f} s)")
print(f"  excess           {measured - bound:8.3f} s   of which one tick period per ROM block ~ {tick_share:.3f} s")
print(f"  start to Ready   {int(ready) if ready else -1:8d} ms  target <= 150")
print(f"  ticks in Ready   {ticks:8d} /s  target >= 800")
print(f"  CPU idle, Ready  {float(idle):8.2f} %   target <= 3 (of one core, over 10 s)")
print(f"  resident memory  {int(rss) / 1024:8.1f} MB  target <= 30")
EOF
done

[ "${WINDOW_ONLY:-0}" = 1 ] && exit 0
echo
echo "console program (scripts/bench-console.sh):"
BUILD="$BUILD" bash scripts/bench-console.sh "${VARIANTS[@]}"
