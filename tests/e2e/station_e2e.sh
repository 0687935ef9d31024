#!/usr/bin/env bash
# The station end to end, with the console program against radio-sim:
#
#   station_e2e.sh <flash-run-v> <radio-sim> <variant> <image source> [<window program>]
#
# (the image source is the generated source of the variant's ROM image, whose
# stored bytes a damaged copy of the program gets one byte changed in)
#   1. --version of the console and the window program (no window, no display)
#   2. --record in both formats over units that pass and fail: the failed
#      unit's code, step and error text, and the count line
#   3. kill -9 at moments during units leaves every line of the record whole
#   4. a record that cannot be written: said, exit code 5, the unit passed
#   5. a damaged program file: said, exit code 6, no unit written
set -uo pipefail

RUN=$1
RADIO_SIM=$2
VARIANT=$3
IMAGE_SOURCE=$4
WINDOW=${5:-}
. "$(dirname "$0")/../../scripts/lib/common.sh"
need_tools FAIL python3

mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data"
printf '[Ports]\nCOM1=%s\n' "$WORK/radio0" >"$WORK/ports.ini"

# Whole JSON Lines: every line one object, the file ending in a newline.
whole_lines() {
  python3 - "$1" <<'PY'
import json, sys
data = open(sys.argv[1], 'rb').read()
if data and not data.endswith(b'\n'):
    sys.exit('the last line is cut: %r' % data[-80:])
for n, line in enumerate(data.decode().splitlines(), 1):
    json.loads(line)
print(len(data.decode().splitlines()))
PY
}

lines_in() { whole_lines "$1" 2>/dev/null || echo 0; }
more_lines_than() { [ "$(lines_in "$1")" -gt "$2" ]; }

# 1. --version: the identity of the built-in images, as built.
"$RUN" --version >"$WORK/version" || fail "--version ended with $?"
grep -Eq "^rom +[0-9]+ bytes  sum [0-9A-F]{4}  sha256 [0-9a-f]{64}\$" "$WORK/version" || fail "--version: $(cat "$WORK/version")"
grep -qx "built-in images: as built" "$WORK/version" || fail "--version: $(cat "$WORK/version")"
if [ -n "$WINDOW" ]; then
  DISPLAY= timeout 10 "$WINDOW" --version >"$WORK/wversion" 2>&1 || fail "window --version ended with $?: $(cat "$WORK/wversion")"
  diff <(tail -n +2 "$WORK/version") <(tail -n +2 "$WORK/wversion") >/dev/null ||
    fail "window --version differs: $(cat "$WORK/wversion")"
  DISPLAY= timeout 10 "$WINDOW" --help | grep -q "^usage: flash-$VARIANT " || fail "window --help"
fi

# 2. Three units, the second with a wrong answer to the bit rate (code 5),
# into JSON Lines; then one such unit into CSV named by --record-format.
sim_start "$WORK" "$VARIANT" --units 3 --fault wrong:bitrate --fault-unit 2 || fail "radio-sim made no link"
"$RUN" --port 1 --ini "$WORK/ports.ini" --units 3 --record "$WORK/units.jsonl" >"$WORK/app.out" 2>&1
CODE=$?
sim_stop
[ "$CODE" -eq 1 ] || fail "three units ended with $CODE"
tail -1 "$WORK/app.out" | grep -qx "2 passed, 1 failed" || fail "no count line"
[ "$(whole_lines "$WORK/units.jsonl")" = 3 ] || fail "records: $(cat "$WORK/units.jsonl")"
python3 - "$WORK/units.jsonl" "$VARIANT" <<'PY' || fail "records: $(cat "$WORK/units.jsonl")"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [r['unit'] for r in rows] == [1, 2, 3]
assert [r['result'] for r in rows] == ['passed', 'failed', 'passed']
bad = rows[1]
assert bad['code'] == 5 and bad['step'].startswith('Bit'), bad
assert 'bitrate' in bad['error'], bad
assert bad['program'] == 'flash-run-' + sys.argv[2] and bad['port'] == 'COM1', bad
assert bad['device'].endswith('/radio0'), bad
assert bad['firmware'][-1]['image'] == 'rom' and len(bad['firmware'][-1]['sha256']) == 64
assert bad['time'][10] == 'T' and bad['time'][-6] in '+-', bad['time']
PY

sim_start "$WORK" "$VARIANT" --units 1 --fault wrong:bitrate || fail "radio-sim made no link"
"$RUN" --port 1 --ini "$WORK/ports.ini" --units 1 --record "$WORK/units.log" --record-format csv >"$WORK/app.out" 2>&1
sim_stop
python3 - "$WORK/units.log" <<'PY' || fail "CSV: $(cat "$WORK/units.log")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
assert len(rows) == 1, rows
r = rows[0]
assert (r['result'], r['code'], r['unit']) == ('failed', '5', '1'), r
assert r['step'].startswith('Bit') and 'bitrate' in r['error'], r
PY

# 3. kill -9 while units are written, at different moments of a unit: every
# line before stays whole, and the next program appends after them.
sim_start "$WORK" "$VARIANT" || fail "radio-sim made no link"
for delay in 0 0.6 1.7; do
  before=$(lines_in "$WORK/killed.jsonl")
  "$RUN" --port 1 --ini "$WORK/ports.ini" --units 50 --record "$WORK/killed.jsonl" >"$WORK/app.out" 2>&1 &
  APP_PID=$!
  wait_for 60 more_lines_than "$WORK/killed.jsonl" "$before" ||
    fail "no record after a unit"
  sleep "$delay"
  kill -9 "$APP_PID"
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
  whole_lines "$WORK/killed.jsonl" >/dev/null || fail "after kill -9: $(tail -c 300 "$WORK/killed.jsonl")"
done
sim_stop

# 4. A record that cannot be written never fails the unit.
sim_start "$WORK" "$VARIANT" --units 1 || fail "radio-sim made no link"
"$RUN" --port 1 --ini "$WORK/ports.ini" --units 1 --record "$WORK/no/such/folder/units.jsonl" >"$WORK/app.out" 2>&1
CODE=$?
sim_stop
[ "$CODE" -eq 5 ] || fail "an unwritten record ended with $CODE"
grep -q "COM1: the record of unit 1 was not written: cannot open $WORK/no/such/folder/units.jsonl" "$WORK/app.out" ||
  fail "not said"
grep -qx "1 passed, 0 failed" "$WORK/app.out" || fail "the unit did not pass"

# 5. A copy of the program with one byte of its ROM image changed.
python3 "$(dirname "$0")/../support/damaged_copy.py" "$RUN" "$WORK/damaged" "$IMAGE_SOURCE" || fail "no damaged copy"
chmod +x "$WORK/damaged"
"$WORK/damaged" --version >"$WORK/version" || fail "damaged --version ended with $?"
grep -q "^built-in images: built-in image rom has SHA-256 [0-9a-f]*, its build recorded" "$WORK/version" ||
  fail "damaged --version: $(cat "$WORK/version")"
"$WORK/damaged" --port 1 --ini "$WORK/ports.ini" --units 1 >"$WORK/app.out" 2>&1
CODE=$?
[ "$CODE" -eq 6 ] || fail "the damaged program ended with $CODE"
grep -q "no unit is written: built-in image rom has SHA-256 .* the program file is damaged" "$WORK/app.out" ||
  fail "the damage was not said"
echo "PASS: $VARIANT"
