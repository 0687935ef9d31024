#!/usr/bin/env bash
# A port above COM9 is opened by its device name (\\.\COM12): under Wine,
# radio-sim mapped as COM12 takes a whole unit from flash-run-<v>.exe
# (--port COM12) and then from flash-<v>.exe (ComPort=12 in its settings
# file), while a second radio-sim mapped as COM1 (so that no COM port the
# programs could reach leads to a port of the machine) sees nothing. The port
# list shows COM12 by the friendly name of its entry in the system's device
# list and COM1, which has none, by its kernel device.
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

# The port list. Wine's device list (SetupAPI, Ports class) holds no port of
# its own; the entries a serial driver's installation makes are made here:
# COM12 by a friendly name, and a printer port of the same class, which is
# no COM port. COM1 has no entry, so it is shown by the kernel device behind
# its DOS name (Wine's "\Device\SerialN"), the fallback.
PORTS_KEY='HKLM\System\CurrentControlSet\Enum\ROOT\PORTS'
wine reg delete "$PORTS_KEY" /f >/dev/null 2>&1
device_entry() {   # N PORTNAME FRIENDLY NAME
  wine reg add "$PORTS_KEY\\$1" /v ClassGUID /t REG_SZ /d '{4D36E978-E325-11CE-BFC1-08002BE10318}' /f &&
    wine reg add "$PORTS_KEY\\$1" /v FriendlyName /t REG_SZ /d "$3" /f &&
    wine reg add "$PORTS_KEY\\$1\Device Parameters" /v PortName /t REG_SZ /d "$2" /f
} >/dev/null 2>&1
device_entry 0000 COM12 "Bench adapter (COM12)" || fail "no device entry for COM12"
device_entry 0001 LPT1 "Printer Port (LPT1)" || fail "no device entry for LPT1"
wine "$RUN" --list-ports >"$WORK/app.out" 2>&1 || fail "--list-ports ended with an error"
wine reg delete "$PORTS_KEY" /f >/dev/null 2>&1
LIST=$(tr -d '\r' <"$WORK/app.out")
echo "$LIST" | grep -qx 'COM12  Bench adapter (COM12)' || fail "--list-ports does not name COM12 by its device entry"
echo "$LIST" | grep -qE '^COM1 +\\Device\\Serial[0-9]+$' || fail "--list-ports shows no COM1 by its kernel device"
! echo "$LIST" | grep -q 'LPT' || fail "--list-ports shows the printer port"
echo "pass: --list-ports names COM12 by the device list and COM1 by its kernel device"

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
# Enter does nothing until the program is Ready (under Wine the window shows
# before that): press again until this second unit of radio-sim is under way.
window_unit_started() { title_has_percent || verdicts 2; }
for try in $(seq 1 10); do
  press Return
  wait_for 3 window_unit_started && break
done
window_unit_started || fail "Enter started no unit"
wait_for 120 verdicts 2 || fail "no verdict for the window's unit"
written 2 || fail "window's unit on COM12: $(sed -n 2p "$WORK/verdicts")"
wait_for 10 title_is "$TITLE" || fail "title after the unit is '$(xdotool getwindowname "$WIN")'"
nothing_on_com1 "the window program"
exit_by_button
tr -d '\r' <"$INI" | grep -qx "ComPort=12" || fail "settings file: $(cat "$INI")"
echo "pass: $NAME on COM12 wrote a unit$REMARK; the settings file keeps ComPort=12"
echo "PASS: COM12 under Wine ($VARIANT)"
