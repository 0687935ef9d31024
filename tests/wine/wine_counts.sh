#!/usr/bin/env bash
# The Windows window program's counts under Wine after three units, the
# second failing, against radio-sim on COM1: its records (moved by the
# settings file into the test's folder) hold the three units, and a
# screenshot of the window with its counts line is kept.
#   wine_counts.sh <flash-<v>.exe> <radio-sim> <variant> <profile file> <screenshot.png>
set -uo pipefail
PROGRAM=$1
RADIO_SIM=$2
VARIANT=$3
SHOT=$5
. "$(dirname "$0")/wine_session.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"

need_tools FAIL Xvfb xdotool xwd xwdtopnm pnmtopng python3 wine

start_x || fail "no X server came up"
start_sim "$VARIANT" --units 3 --fault wrong:bitrate --fault-unit 2
start_wine

private_copy "$PROGRAM" "$WORK"
printf '[Global]\r\nComPort=1\r\n[Records]\r\nFolder=Z:%s\r\n' "$(echo "$WORK/records" | tr / '\\\\')" >"$INI"
wine_app_start "$WORK" || fail "COM1 is not mapped onto radio-sim"

WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"

error_box() { xdotool search --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN" | head -1; }
box_shown() { [ -n "$(error_box)" ]; }
started_or_done() { title_has_percent || verdicts "$1" || box_shown; }

for unit in 1 2 3; do
  for try in $(seq 1 10); do
    press Return
    wait_for 3 started_or_done "$unit" && break
  done
  if [ "$unit" = 2 ]; then
    wait_for 60 box_shown || fail "no error box for unit 2"
    xdotool windowfocus --sync "$(error_box)" 2>/dev/null
    xdotool key --clearmodifiers Return
  fi
  wait_for 120 verdicts "$unit" || fail "no verdict for unit $unit"
  wait_for 20 title_is "$TITLE" || fail "title after unit $unit is '$(xdotool getwindowname "$WIN")'"
  sleep 0.5
done

RECORDS=$(ls "$WORK"/records/flash-"$VARIANT"-*.jsonl 2>/dev/null | head -1)
[ -n "$RECORDS" ] || fail "no record file in $WORK/records"
python3 - "$RECORDS" <<'PY' || fail "records: $(cat "$RECORDS")"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r['unit'], r['result'], r['code']) for r in rows] == [(1, 'passed', 0), (2, 'failed', 5), (3, 'passed', 0)], rows
PY
sleep 0.3
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"
echo "PASS: flash-$VARIANT.exe counts under Wine"
