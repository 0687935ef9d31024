#!/usr/bin/env bash
# The demo of the Windows program on Linux: flash-<v>.exe under Wine writes
# its built-in firmware into radio-sim, over a pseudo-terminal that Wine maps
# as COM1. Called by `bash scripts/demo.sh [k|m] --windows`.
#
#   - With a display ($DISPLAY): the window opens there; press OK (or Enter)
#     for each unit; Exit ends the demo.
#   - Without one: under a private X server; the demo presses Enter itself,
#     prints the simulator's verdict and keeps a screenshot in build-windows/.
#
# Builds what is missing (scripts/build-windows.sh; radio-sim from the native
# build, BUILD, default build/). The Wine prefix is build-windows/wine-prefix.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
VARIANT=${1:-k}
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}
V=$(echo "$VARIANT" | tr a-z A-Z)
TITLE="QZ-7514$V"

bash scripts/build-windows.sh >/dev/null || { echo "demo: the Windows build failed (bash scripts/build-windows.sh)" >&2; exit 1; }
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" -DFLASH_BUILD_GUI=OFF >/dev/null && cmake --build "$BUILD" --target radio-sim -j2 >/dev/null ||
    { echo "demo: radio-sim did not build" >&2; exit 1; }
fi
RADIO_SIM="$ROOT/$BUILD/tools/radio-sim/radio-sim"
PROGRAM="$ROOT/$OUT/flash-$VARIANT.exe"

. "$ROOT/tests/gui/x_session.sh"
. "$ROOT/scripts/wine-env.sh"
trap 'end_session; wine_prefix_stop' EXIT
trap 'exit 130' INT TERM

HEADLESS=1
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  HEADLESS=0
else
  echo "demo: no display; running under a private X server"
  # Wine needs the display from its first call on.
  start_x || { echo "demo: no X server came up" >&2; exit 1; }
fi

UNITS=()
[ $HEADLESS -eq 1 ] && UNITS=(--units 1)
"$RADIO_SIM" --variant "$VARIANT" --link "$WORK/radio0" "${UNITS[@]}" >"$WORK/verdicts" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do [ -e "$WORK/radio0" ] && break; sleep 0.1; done
[ -e "$WORK/radio0" ] || { echo "demo: radio-sim did not start:" >&2; cat "$WORK/sim.err" >&2; exit 1; }

echo "demo: preparing Wine (the first time takes about 20 s)"
wine_prefix_start "$ROOT/$OUT/wine-prefix"
# Nothing runs unless COM1 leads to radio-sim: Wine would otherwise map COM1
# onto this machine's own serial port.
wine_map_com1 "$WORK/radio0" || exit 1
NAME=$(basename "$PROGRAM")
cp "$PROGRAM" "$WORK/$NAME"
printf '[Global]\r\nComPort=1\r\n' >"$WORK/${NAME%.exe}.INI"
echo "demo: radio-sim (variant $VARIANT) on $WORK/radio0, mapped by Wine as COM1 for $NAME"

if [ $HEADLESS -eq 0 ]; then
  echo "demo: the window is on $DISPLAY: press OK (or Enter) to write a unit; Exit ends the demo."
  tail -f "$WORK/verdicts" &
  TAIL_PID=$!
  (cd "$WORK" && wine "./$NAME")
  sleep 0.2
  kill "$TAIL_PID" 2>/dev/null
  echo "demo: done"
  exit 0
fi

(cd "$WORK" && exec wine "./$NAME") >"$WORK/app.out" 2>&1 &
APP_PID=$!
WIN=""
for _ in $(seq 1 300); do
  WIN=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || { echo "demo: the window did not appear" >&2; cat "$WORK/app.out" >&2; exit 1; }
echo "demo: window up; pressing Enter"
# The window shows before the program is Ready; Enter then does nothing yet.
for _ in $(seq 1 10); do
  xdotool windowfocus --sync "$WIN" 2>/dev/null
  xdotool key Return
  for _ in $(seq 1 30); do
    xdotool getwindowname "$WIN" 2>/dev/null | grep -q "% - $TITLE\$" && break 2
    grep -q '^{' "$WORK/verdicts" && break 2
    sleep 0.1
  done
done
for _ in $(seq 1 1200); do
  grep -q '^{' "$WORK/verdicts" && break
  sleep 0.1
done
grep -q '^{' "$WORK/verdicts" || { echo "demo: no verdict from radio-sim within 120 s" >&2; exit 1; }
for _ in $(seq 1 50); do
  [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$TITLE" ] && break
  sleep 0.1
done
sleep 0.3
SHOT="$ROOT/$OUT/demo-$VARIANT.png"
xwd -silent -id "$WIN" | xwdtopnm 2>/dev/null | pnmtopng >"$SHOT"
echo "demo: radio-sim's verdict:"
cat "$WORK/verdicts"
echo "demo: screenshot of the window: $SHOT"
grep -q '"result":"pass"' "$WORK/verdicts"
