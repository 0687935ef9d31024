#!/usr/bin/env bash
# A window program whose built-in ROM image was changed after its build (one
# byte of the file): under a private X server against radio-sim, Enter gives
# a box instead of a unit, the transceiver sees no port opened and no record
# is written; the program stays.
#
#   run_damaged_test.sh <program> <radio-sim> <variant> <profile file> <image source>
set -uo pipefail

PROGRAM=$1
RADIO_SIM=$2
VARIANT=$3
IMAGE_SOURCE=$5
. "$(dirname "$0")/../../scripts/lib/common.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"

need_tools FAIL Xvfb xdotool python3
start_x || fail "no X server came up"

mkdir "$WORK/damaged"
python3 "$(dirname "$0")/../support/damaged_copy.py" "$PROGRAM" "$WORK/damaged/$(basename "$PROGRAM")" "$IMAGE_SOURCE" ||
  fail "no damaged copy"
chmod +x "$WORK/damaged/$(basename "$PROGRAM")"
sim_start "$WORK" "$VARIANT" --units 1 --verbose || fail "radio-sim made no link"
private_copy "$WORK/damaged/$(basename "$PROGRAM")" "$WORK" "$WORK/radio0"
mkdir -m 700 "$WORK/run"
XDG_RUNTIME_DIR="$WORK/run" app_start "$WORK"

WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"
box() { xdotool search --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN" | head -1; }
box_shown() { [ -n "$(box)" ]; }
# Enter until the box comes (the window may show before Ready).
for try in $(seq 1 10); do
  press Return
  wait_for 3 box_shown && break
done
box_shown || fail "Enter gave no box"
sleep 2
[ "$(verdict_count)" = 0 ] || fail "the damaged program wrote a unit"
grep -q "port opened" "$WORK/sim.err" && fail "the damaged program opened the port: $(cat "$WORK/sim.err")"
[ -z "$(ls "$WORK/data/flash" 2>/dev/null)" ] || fail "a record was written: $(ls "$WORK/data/flash")"
xdotool windowfocus --sync "$(box)" 2>/dev/null
xdotool key --clearmodifiers Return
wait_for 5 eval '! box_shown' || fail "the box stayed"
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
echo "PASS: $VARIANT"
