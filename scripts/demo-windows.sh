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
. scripts/lib/common.sh
. scripts/lib/wine.sh
. scripts/lib/demo.sh
VARIANT=${1:-${FLASH_VARIANTS[0]}}
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}

bash scripts/build-windows.sh >/dev/null || { echo "demo: the Windows build failed (bash scripts/build-windows.sh)" >&2; exit 1; }
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" -DFLASH_BUILD_GUI=OFF >/dev/null && cmake --build "$BUILD" --target radio-sim -j2 >/dev/null ||
    { echo "demo: radio-sim did not build" >&2; exit 1; }
fi
RADIO_SIM="$ROOT/$BUILD/tools/radio-sim/radio-sim"
PROGRAM="$ROOT/$OUT/flash-$VARIANT.exe"
TITLE=$(profile_field "$ROOT/$OUT/profile-$VARIANT.txt" title)
[ -f "$PROGRAM" ] && [ -n "$TITLE" ] || { echo "demo: the Windows build made no flash-$VARIANT.exe" >&2; exit 1; }
trap 'exit 130' INT TERM

demo_display
if [ "$HEADLESS" -eq 1 ]; then
  echo "demo: no display; running under a private X server"
  # Wine needs the display from its first call on.
  start_x || { echo "demo: no X server came up" >&2; exit 1; }
fi
demo_sim_start "$VARIANT"

echo "demo: preparing Wine (the first time takes about 20 s)"
wine_prefix_start "$ROOT/$OUT/wine-prefix"
# Nothing runs unless COM1 leads to radio-sim: Wine would otherwise map COM1
# onto this machine's own serial port.
wine_map_com1 "$WORK/radio0" || exit 1
private_copy "$PROGRAM" "$WORK"
echo "demo: radio-sim (variant $VARIANT) on $WORK/radio0, mapped by Wine as COM1 for $NAME"
[ "$HEADLESS" -eq 0 ] && demo_on_display wine "./$NAME"

wine_app_start "$WORK" || exit 1
demo_unit "$ROOT/$OUT/demo-$VARIANT.png"
