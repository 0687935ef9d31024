#!/usr/bin/env bash
# The window's counts after three units, the second failing, in a real window
# under a private X server against radio-sim:
#
#   run_counts_test.sh <program> <radio-sim> <variant> <profile file> <screenshot.png>
#
# Enter writes each unit; the failing unit's error box is closed with Enter.
# The day's record file in the user's data folder then holds the three units
# (the second failed with code 5), and a screenshot of the window with its
# counts line ("Passed: 2   Failed: 1   Total: 3") is kept.
set -uo pipefail

PROGRAM=$1
RADIO_SIM=$2
VARIANT=$3
SHOT=$5
. "$(dirname "$0")/../../scripts/lib/common.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"

need_tools FAIL Xvfb xdotool xwd xwdtopnm pnmtopng python3
start_x || fail "no X server came up"

sim_start "$WORK" "$VARIANT" --units 3 --fault wrong:bitrate --fault-unit 2 || fail "radio-sim made no link"
private_copy "$PROGRAM" "$WORK" "$WORK/radio0"
mkdir -m 700 "$WORK/run"
XDG_RUNTIME_DIR="$WORK/run" app_start "$WORK"

WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"

# A window of the title beside the main window: the error's box.
error_box() { xdotool search --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN" | head -1; }
box_shown() { [ -n "$(error_box)" ]; }
started_or_done() { title_has_percent || verdicts "$1" || box_shown; }

for unit in 1 2 3; do
  for try in $(seq 1 10); do
    press Return
    wait_for 3 started_or_done "$unit" && break
  done
  if [ "$unit" = 2 ]; then
    # The error's box holds the unit until Enter closes it.
    wait_for 60 box_shown || fail "no error box for unit 2"
    BOX=$(error_box)
    xdotool windowfocus --sync "$BOX" 2>/dev/null
    xdotool key --clearmodifiers Return
  fi
  wait_for 120 verdicts "$unit" || fail "no verdict for unit $unit"
  wait_for 20 title_is "$TITLE" || fail "title after unit $unit is '$(xdotool getwindowname "$WIN")'"
  sleep 0.5
done

RECORDS=$(ls "$WORK"/data/flash/flash-"$VARIANT"-*.jsonl 2>/dev/null | head -1)
[ -n "$RECORDS" ] || fail "no record file in $WORK/data/flash"
python3 - "$RECORDS" <<'PY' || fail "records: $(cat "$RECORDS")"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r['unit'], r['result'], r['code']) for r in rows] == [(1, 'passed', 0), (2, 'failed', 5), (3, 'passed', 0)], rows
assert rows[1]['device'].endswith('/radio0'), rows[1]
PY
sleep 0.3
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"
app_stop
echo "PASS: $VARIANT"
