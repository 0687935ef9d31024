#!/usr/bin/env bash
# The demo: the desktop program writes its built-in firmware into a simulated
# transceiver, with no radio and no set-up.
#
#   bash scripts/demo.sh [k|m]        (BUILD=<folder>, default build)
#   bash scripts/demo.sh [k|m] --windows   the Windows program under Wine
#                                         (scripts/demo-windows.sh)
#
# Installs what is missing (scripts/install-deps.sh), builds the program and
# radio-sim, and starts both with COM1 of a private copy of the program's
# settings file mapped to the simulator's pseudo-terminal.
#   - With a display ($DISPLAY): the window opens there; press OK (or Enter)
#     to write a unit, again for the next one; close the window or press Exit
#     to end. Each unit's verdict is printed as the simulator gives it.
#   - Without one: the program runs under a private X server, the demo
#     presses Enter itself, prints the simulator's verdict and keeps a
#     screenshot of the window in the build folder.
set -uo pipefail
cd "$(dirname "$0")/.."
[ "${2:-}" = "--windows" ] && exec bash scripts/demo-windows.sh "${1:-}"
. scripts/lib/common.sh
. scripts/lib/demo.sh
VARIANT=${1:-${FLASH_VARIANTS[0]}}
case " ${FLASH_VARIANTS[*]} " in
  *" $VARIANT "*) ;;
  *)
    echo "usage: bash scripts/demo.sh [$(IFS='|'; echo "${FLASH_VARIANTS[*]}")]" >&2
    exit 2
    ;;
esac
BUILD=${BUILD:-build}

bash scripts/install-deps.sh || exit 1
cmake -S . -B "$BUILD" || exit 1
# shellcheck disable=SC2046
cmake --build "$BUILD" --target $(program_targets flash) radio-sim -j2 || exit 1
BUILD=$(cd "$BUILD" && pwd)
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"
PROGRAM="$BUILD/app/flash-$VARIANT"
TITLE=$(profile_field "$BUILD/profile-$VARIANT.txt" title)
[ -x "$PROGRAM" ] && [ -x "$RADIO_SIM" ] && [ -n "$TITLE" ] || { echo "demo: the build made no program or no radio-sim" >&2; exit 1; }
trap 'exit 130' INT TERM

# On the user's display when there is one that answers.
demo_display
demo_sim_start "$VARIANT"
private_copy "$PROGRAM" "$WORK" "$WORK/radio0"
echo "demo: radio-sim (variant $VARIANT) on $WORK/radio0, mapped as COM1 for $NAME"
[ "$HEADLESS" -eq 0 ] && demo_on_display "./$NAME"

echo "demo: no display; running under a private X server"
start_x || { echo "demo: no X server came up" >&2; exit 1; }
app_start "$WORK"
demo_unit "$BUILD/demo-$VARIANT.png"
