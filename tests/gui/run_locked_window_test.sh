#!/usr/bin/env bash
# A locked station in a real window:
#
#   run_locked_window_test.sh <program> <variant> <profile file> <screenshot.png>
#
# Under a private X server, with LockPort=1 in [Station] of the program's
# settings file: Alt+C, 2 and Alt+C, M (the port entries and the dialog) do
# nothing, Alt+C, H (Check port...) shows the host check in a box (kept as a
# screenshot) that Enter closes; Exit ends the program with code 0 and its
# settings file still holds port 1. No port is opened: COM1 leads to a path
# in the test's folder that does not exist.
set -uo pipefail

PROGRAM=$1
VARIANT=$2
SHOT=$4
. "$(dirname "$0")/../../scripts/lib/common.sh"
TITLE=$(profile_title "$3") || fail "no title in the profile file $3"

need_tools FAIL Xvfb xdotool xwd xwdtopnm pnmtopng
start_x || fail "no X server came up"

private_copy "$PROGRAM" "$WORK" "$WORK/no-such-cable"
printf '[Station]\r\nLockPort=1\r\n' >>"$INI"
mkdir -m 700 "$WORK/run"
XDG_RUNTIME_DIR="$WORK/run" app_start "$WORK"
WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"

# The windows with the program's title: the main window, and a box.
titled() { xdotool search --name "^$TITLE\$" 2>/dev/null | wc -l; }
boxes_are() { [ "$(titled)" -eq "$1" ]; }

# The port entries are disabled: neither picks a port nor opens the dialog.
menu_port 2
press Escape
press alt+c
sleep 0.3
xdotool key m
sleep 0.5
boxes_are 1 || fail "a port dialog or box opened on a locked station"
press Escape

# Check port... answers in a box.
press alt+c
sleep 0.3
xdotool key h
wait_for 10 boxes_are 2 || fail "Check port... showed no box"
BOX=$(xdotool search --name "^$TITLE\$" | grep -vx "$WIN" | head -1)
sleep 0.3
screenshot "$BOX" "$SHOT" || fail "no screenshot"
echo "screenshot: $SHOT"
xdotool windowactivate --sync "$BOX" 2>/dev/null
press Return
wait_for 10 boxes_are 1 || fail "the box did not close"

exit_by_click
CODE=$?
[ "$CODE" -ne 99 ] || fail "Exit did not end the program"
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
tr -d '\r' <"$INI" | grep -qx "ComPort=1" || fail "the port changed on a locked station: $(cat "$INI")"
echo "PASS: $VARIANT locked station"
