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

write_three_units_one_failing

RECORDS=$(ls "$WORK"/records/flash-"$VARIANT"-*.jsonl 2>/dev/null | head -1)
[ -n "$RECORDS" ] || fail "no record file in $WORK/records"
three_unit_records "$RECORDS" || fail "records: $(cat "$RECORDS")"
sleep 0.3
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"
echo "PASS: flash-$VARIANT.exe counts under Wine"
