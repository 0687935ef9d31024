#!/usr/bin/env bash
# The Windows window program under Wine in a private X server, against
# radio-sim on COM1: Enter writes a whole unit (passing verdict; screenshot
# kept), a second copy started meanwhile ends silently, Enter starts a second
# unit and Escape cancels it without closing the window, Exit (Tab to it,
# Enter) ends the program with code 0 and the .INI beside the .exe holds the
# port chosen in the port dialog (which refuses 999 with an error box).
#   wine_window.sh <flash-<v>.exe> <radio-sim> <variant> <profile file> <screenshot.png>
# (the profile file is the one the build writes for the variant, profile-<v>.txt)
set -uo pipefail
PROGRAM=$1
RADIO_SIM=$2
VARIANT=$3
SHOT=$5
. "$(dirname "$0")/wine_session.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"

need_tools FAIL Xvfb xdotool xwd xwdtopnm pnmtopng python3 wine

# Wine needs the display from its first call of the session on.
start_x || fail "no X server came up"
start_sim "$VARIANT" --units 2
start_wine

private_copy "$PROGRAM" "$WORK"
# No settings file to begin with: the program writes its own when it ends.
rm -f "$INI"
wine_app_start "$WORK" || fail "COM1 is not mapped onto radio-sim"

WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"
title_is "$TITLE" || fail "window title is '$(xdotool getwindowname "$WIN")'"

enter_until_started
wait_for 120 verdicts 1 || fail "no verdict for the first unit"
[ "$(verdict_field 1 result)" = "pass" ] || fail "first unit: $(sed -n 1p "$WORK/verdicts")"
wait_for 10 title_is "$TITLE" || fail "title after the first unit is '$(xdotool getwindowname "$WIN")'"
echo "pass: first unit written ($(verdict_field 1 seconds) s in radio-sim)"
sleep 0.5
screenshot "$WIN" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"

# A second copy ends silently: no window of its own, exit code 0.
SECOND_START=$SECONDS
(cd "$WORK" && wine "./$NAME") >"$WORK/second.out" 2>&1
SECOND_RC=$?
[ "$SECOND_RC" = 0 ] || fail "the second copy ended with code $SECOND_RC"
[ "$(xdotool search --name "$TITLE" 2>/dev/null | wc -l)" -le 1 ] || fail "the second copy left a window"
kill -0 "$APP_PID" 2>/dev/null || fail "the first copy ended"
echo "pass: a second copy ended silently after $((SECONDS - SECOND_START)) s"

escape_cancels_second_unit
sleep 0.5
screenshot "$WIN" "${SHOT%.png}-cancelled.png" || true
echo "pass: Escape cancelled the second unit ($(verdict_field 2 reason)); the window stays"

# The port dialog from the menu ("More..."): a number out of range gives the
# error box, which Enter closes; then port 3 is taken.
dialog() { xdotool search --onlyvisible --name "^COM Port\$" 2>/dev/null | head -1; }
has_dialog() { [ -n "$(dialog)" ]; }
no_dialog() { [ -z "$(dialog)" ]; }
boxes() { xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN" | head -1; }
has_box() { [ -n "$(boxes)" ]; }
no_box() { [ -z "$(boxes)" ]; }
press alt+c
sleep 0.5
xdotool key m
wait_for 10 has_dialog || fail "the port dialog did not open"
sleep 0.5
xdotool key ctrl+a
xdotool type 999
xdotool key Return
wait_for 10 has_box || fail "no error box for port 999"
sleep 0.3
screenshot "$(boxes)" "${SHOT%.png}-box.png" || true
xdotool key Return
wait_for 10 no_box || fail "Enter did not close the error box"
has_dialog || fail "the port dialog closed with a wrong number"
sleep 0.5
xdotool key ctrl+a
xdotool type 3
xdotool key Return
wait_for 10 no_dialog || fail "the port dialog did not close on port 3"
echo "pass: the port dialog refused 999 with an error box and took port 3"

exit_by_button
[ -f "$INI" ] || fail "no settings file beside the program"
tr -d '\r' <"$INI" | grep -qx "ComPort=3" || fail "settings file: $(cat "$INI")"
echo "pass: Exit ended the program with code 0; $(basename "$INI") holds ComPort=3"
echo "PASS: $NAME under Wine"
