#!/usr/bin/env bash
# flash-run-<v>.exe under Wine writes units into the native radio-sim over a
# pseudo-terminal mapped as COM1: two units in a row, echo on, and faults
# that end a unit with their error code while the next unit passes (recorded
# with --record, a CSV file); a network serial port is refused.
#   wine_e2e.sh <build-windows folder> <radio-sim> <k|m>
set -uo pipefail
BUILD=$1
RADIO_SIM=$2
VARIANT=$3
. "$(dirname "$0")/wine_session.sh"

RUN="$BUILD/flash-run-$VARIANT.exe"
[ -f "$RUN" ] || fail "$RUN is missing"
start_sim "$VARIANT" --units 1
start_wine
sim_stop

# run_case NAME "RADIO-SIM OPTIONS" UNITS "EXPECTED LINES" (one "ok" or "error <code>" per unit)
run_case() {
  local name=$1 options=$2 units=$3 expected=$4
  # shellcheck disable=SC2086
  start_sim "$VARIANT" --units "$units" $options
  wine_check_com1 "$WORK/radio0" || fail "$name: COM1 mapping changed"
  # shellcheck disable=SC2086
  wine "$RUN" --units "$units" --timeout-s 120 ${RUN_OPTIONS:-} >"$WORK/app.out" 2>&1
  local got
  got=$(grep '^unit ' "$WORK/app.out" | awk '{ if ($3 == "ok") print "ok"; else print $3 " " $4 }' | paste -sd, -)
  [ "$got" = "$expected" ] || fail "$name: flash-run gave '$got', expected '$expected'"
  wait_for 20 verdicts "$units" || fail "$name: radio-sim gave fewer than $units verdicts"
  local u
  for u in $(seq 1 "$units"); do
    if [ "$(echo "$expected" | cut -d, -f"$u")" = "ok" ]; then
      [ "$(verdict_field "$u" result)" = "pass" ] || fail "$name: unit $u: $(sed -n "${u}p" "$WORK/verdicts")"
    fi
  done
  sim_stop
  echo "pass: $VARIANT $name ($got) $(grep '^unit ' "$WORK/app.out" | awk '{print $NF "s"}' | paste -sd' ' -)"
}

run_case "two units" "" 2 "ok,ok"
run_case "echoing cable" "--echo" 1 "ok"
RUN_OPTIONS="--record Z:$(echo "$WORK/units.csv" | tr / '\\\\')" \
  run_case "wrong answer at boot, then a good unit" "--fault wrong:boot" 2 "error 4,ok"
python3 - "$WORK/units.csv" <<'PY' || fail "record: $(cat "$WORK/units.csv")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
assert [(r['unit'], r['result'], r['code']) for r in rows] == [('1', 'failed', '4'), ('2', 'passed', '0')], rows
assert rows[0]['step'] and rows[0]['error'].startswith('Error / Cannot make boot mode.'), rows[0]
assert rows[0]['port'] == 'COM1' and rows[0]['time'][-6] in '+-', rows[0]
PY
echo "pass: $VARIANT record"
run_case "silence at the bit-rate change, then a good unit" "--fault silence:bitrate" 2 "error 5,ok"
# The host check: COM1 (the simulator's pseudo-terminal, its mapping checked
# first) exists and is free; a port Wine does not have is said not to exist,
# with the ports it does have. Only the port asked about is ever opened.
start_sim "$VARIANT" --units 1
wine_check_com1 "$WORK/radio0" || fail "check-port: COM1 mapping changed"
wine "$RUN" --check-port 1 >"$WORK/app.out" 2>&1
code=$?
[ "$code" = 0 ] || fail "check-port 1: exit code $code: $(cat "$WORK/app.out")"
tr -d '\r' <"$WORK/app.out" >"$WORK/check.txt"
grep -qx "COM1 exists\." "$WORK/check.txt" && grep -qx "No problem found\." "$WORK/check.txt" &&
  grep -q "^COM ports here: .*COM1" "$WORK/check.txt" || fail "check-port 1: $(cat "$WORK/app.out")"
wine "$RUN" --check-port 250 >"$WORK/app.out" 2>&1
code=$?
[ "$code" = 1 ] || fail "check-port 250: exit code $code: $(cat "$WORK/app.out")"
grep -q "^Problem: COM250 does not exist\. COM ports here: .*COM1" "$WORK/app.out" ||
  fail "check-port 250: $(cat "$WORK/app.out")"
sim_stop
echo "pass: $VARIANT check-port"
# Network serial ports are not offered on Windows: the console refuses one.
wine "$RUN" --port rfc2217://127.0.0.1:7000 --units 1 >"$WORK/app.out" 2>&1
code=$?
[ "$code" = 2 ] || fail "network port: exit code $code, expected 2: $(cat "$WORK/app.out")"
grep -q "network serial ports (rfc2217://) are not offered on Windows" "$WORK/app.out" ||
  fail "network port: $(cat "$WORK/app.out")"
echo "pass: $VARIANT network port refused"
echo "PASS: flash-run-$VARIANT.exe under Wine"
