#!/usr/bin/env bash
# The real program in a real window, against the simulated transceiver:
#
#   run_window_test.sh <program> <radio-sim> <variant> <profile file> <screenshot.png>
#
# (the profile file is the one the build writes for the variant, profile-<v>.txt,
# whose title the window must show)
# Under a private X server: Enter writes one whole unit (the simulator's
# verdict must pass); Enter again and Escape during the second unit cancel it
# (the simulator sees the port close mid-unit and the title returns to the
# bare title); Alt+C, 2 picks COM 2 in the menu; a click on Exit ends the
# program with code 0, and its settings file then holds port 2. A screenshot
# of the window after the first unit is kept.
set -uo pipefail

PROGRAM=$1
RADIO_SIM=$2
VARIANT=$3
SHOT=$5
. "$(dirname "$0")/../../scripts/lib/common.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"

need_tools FAIL Xvfb xdotool xwd xwdtopnm pnmtopng python3
start_x || fail "no X server came up"

# The simulated transceiver on a pseudo-terminal, for two units.
sim_start "$WORK" "$VARIANT" --units 2 || fail "radio-sim made no link"

# A private copy of the program with its own settings file beside it, and its
# instance guard in a runtime folder of its own: another copy of the suite may
# run a window of the same variant beside this one.
private_copy "$PROGRAM" "$WORK" "$WORK/radio0"
mkdir -m 700 "$WORK/run"
XDG_RUNTIME_DIR="$WORK/run" app_start "$WORK"

WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"
title_is "$TITLE" || fail "window title is '$(xdotool getwindowname "$WIN")'"

# 1. Enter writes a whole unit.
press Return
wait_for 120 verdicts 1 || fail "no verdict for the first unit"
[ "$(verdict_field 1 result)" = "pass" ] || fail "first unit: $(sed -n 1p "$WORK/verdicts")"
# Completed, then Ready again: the bare title.
wait_for 10 title_is "$TITLE" || fail "title after the first unit is '$(xdotool getwindowname "$WIN")'"
sleep 0.3
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"

# 2. Enter starts the second unit; Escape cancels it while it runs.
escape_cancels_second_unit
verdict_field 2 reason | grep -q "^port closed" || fail "second unit: $(sed -n 2p "$WORK/verdicts")"

# 3. The port menu: Alt+C opens "COM Port", 2 picks "COM 2".
menu_port 2

# 4. A click on Exit.
exit_by_click
CODE=$?
[ "$CODE" -ne 99 ] || fail "Exit did not end the program"
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
tr -d '\r' <"$INI" | grep -qx "ComPort=2" || fail "settings file: $(cat "$INI")"
tr -d '\r' <"$INI" | grep -qx "COM1=$WORK/radio0" || fail "the port mapping was lost: $(cat "$INI")"
echo "PASS: $VARIANT"
