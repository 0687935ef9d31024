#!/usr/bin/env bash
# A port above COM9 is opened by its device name (\\.\COM12): under Wine,
# radio-sim mapped as COM12 takes a whole unit from flash-run-<v>.exe
# (--port COM12) and then from flash-<v>.exe (ComPort=12 in its settings
# file), while a second radio-sim mapped as COM1 (so that no COM port the
# programs could reach leads to a port of the machine) sees nothing. The port
# list shows both ports.
#   wine_com12.sh <build-windows folder> <radio-sim> <variant> <profile file>
set -uo pipefail
BUILD=$1
RADIO_SIM=$2
VARIANT=$3
. "$(dirname "$0")/wine_session.sh"
TITLE=$(profile_title "$4") || fail "no title in the profile file $4"
RUN="$BUILD/flash-run-$VARIANT.exe"
WINDOW="$BUILD/flash-$VARIANT.exe"
[ -f "$RUN" ] && [ -f "$WINDOW" ] || fail "$RUN or $WINDOW is missing"
need_tools FAIL Xvfb xdotool wine

start_x || fail "no X server came up"
# COM1's radio-sim, in a folder of its own; any unit it sees fails the test.
mkdir -p "$WORK/com1"
"$RADIO_SIM" --variant "$VARIANT" --link "$WORK/com1/radio0" >"$WORK/com1/verdicts" 2>"$WORK/com1/sim.err" &
COM1_SIM=$!
stop_com1_sim() { kill "$COM1_SIM" 2>/dev/null; wait "$COM1_SIM" 2>/dev/null; }
END_HOOKS=(stop_com1_sim "${END_HOOKS[@]}")
start_sim "$VARIANT" --units 2   # COM12's, on $WORK/radio0
wait_for 10 test -e "$WORK/com1/radio0" || fail "COM1's radio-sim made no link"
wine_prefix_start "${WINE_PREFIX:?WINE_PREFIX names the Wine prefix}"
wine_map_com 1="$WORK/com1/radio0" 12="$WORK/radio0" || fail "COM1 and COM12 are not mapped onto the radio-sims"
nothing_on_com1() {
  [ "$(grep -c '^{' "$WORK/com1/verdicts")" = 0 ] || fail "$1 reached COM1: $(cat "$WORK/com1/verdicts")"
}

# The port list. Wine's device list (SetupAPI, Ports class) names no COM
# port, so each line shows the kernel device behind the port's DOS name
# (Wine's "\Device\SerialN"): this checks the fallback; the friendly names
# are checked by the port list's unit test.
wine "$RUN" --list-ports >"$WORK/app.out" 2>&1 || fail "--list-ports ended with an error"
for port in COM1 COM12; do
  tr -d '\r' <"$WORK/app.out" | grep -qE "^$port +\\\\Device\\\\Serial[0-9]+\$" ||
    fail "--list-ports shows no $port by its device"
done
echo "pass: --list-ports shows COM1 and COM12 by their devices (Wine names no port)"

# The console program on COM12.
wine "$RUN" --port COM12 --units 1 --timeout-s 120 >"$WORK/app.out" 2>&1
grep -q '^unit 1 ok' "$WORK/app.out" || fail "flash-run on COM12 wrote no unit"
wait_for 20 verdicts 1 || fail "COM12's radio-sim gave no verdict"
written 1 || fail "unit on COM12: $(sed -n 1p "$WORK/verdicts")"
nothing_on_com1 "flash-run"
echo "pass: flash-run-$VARIANT.exe --port COM12 wrote a unit$REMARK"

# The window program with COM12 chosen in its settings file.
private_copy "$WINDOW" "$WORK"
printf '[Global]\r\nComPort=12\r\n' >"$INI"
wine_check_com 12 "$WORK/radio0" || fail "COM12's mapping changed"
(cd "$WORK" && exec wine "./$NAME") >>"$WORK/app.out" 2>&1 &
APP_PID=$!
WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "no window titled $TITLE"
enter_until_started || fail "Enter started no unit"
wait_for 120 verdicts 2 || fail "no verdict for the window's unit"
written 2 || fail "window's unit on COM12: $(sed -n 2p "$WORK/verdicts")"
wait_for 10 title_is "$TITLE" || fail "title after the unit is '$(xdotool getwindowname "$WIN")'"
nothing_on_com1 "the window program"
press Tab
sleep 0.3
press Return
wait_for 20 gone "$APP_PID" || fail "Exit did not end the program"
wait "$APP_PID"
RC=$?
APP_PID=""
[ "$RC" = 0 ] || fail "the program ended with code $RC"
tr -d '\r' <"$INI" | grep -qx "ComPort=12" || fail "settings file: $(cat "$INI")"
echo "pass: $NAME on COM12 wrote a unit$REMARK; the settings file keeps ComPort=12"
echo "PASS: COM12 under Wine ($VARIANT)"
