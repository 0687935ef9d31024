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

write_three_units_one_failing

RECORDS=$(ls "$WORK"/data/flash/flash-"$VARIANT"-*.jsonl 2>/dev/null | head -1)
[ -n "$RECORDS" ] || fail "no record file in $WORK/data/flash"
three_unit_records "$RECORDS" || fail "records: $(cat "$RECORDS")"
grep -q '"unit":2,"port":"COM[0-9]*","device":"[^"]*/radio0"' "$RECORDS" || fail "unit 2's record names no device: $(cat "$RECORDS")"
sleep 0.3
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"
app_stop
echo "PASS: $VARIANT"
