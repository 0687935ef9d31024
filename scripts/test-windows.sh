#!/usr/bin/env bash
# The Windows step of CI: cross-builds the Windows programs and tests
# (scripts/build-windows.sh) and runs them under Wine through CTest (label
# "wine"): the unit tests as .exe files, flash-run-<v>.exe and the window
# programs against the native radio-sim over a pseudo-terminal mapped as COM1
# (and COM12); then the installer and the zip (scripts/package-windows.sh) and
# the install test in a fresh prefix (scripts/test-install-windows.sh).
# Needs the native build (BUILD, default build/) for radio-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}
START=$SECONDS

bash scripts/install-deps.sh   # Xvfb, xdotool, netpbm ... for the window tests
bash scripts/build-windows.sh
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null
  cmake --build "$BUILD" -j2 --target radio-sim
fi
cmake "$OUT" -DFLASH_RADIO_SIM="$ROOT/$BUILD/tools/radio-sim/radio-sim" >/dev/null

# One private prefix for every Wine test of this build.
. scripts/lib/variants.sh
. scripts/lib/wine.sh
export WINE_PREFIX="$ROOT/$OUT/wine-prefix"
export WINEPREFIX="$WINE_PREFIX"
wine_prefix_start "$WINE_PREFIX"
wine_prefix_stop

ctest --test-dir "$OUT" -L wine --output-on-failure -j1
bash scripts/test-install-windows.sh
echo "test-windows: done in $((SECONDS - START)) s"
for exe in "${FLASH_VARIANTS[@]/#/flash-}" "${FLASH_VARIANTS[@]/#/flash-run-}"; do
  exe=$exe.exe
  echo "$exe: $(stat -c %s "$OUT/$exe") bytes; imports: $(x86_64-w64-mingw32-objdump -p "$OUT/$exe" | awk '/DLL Name/ {print $3}' | paste -sd' ' -)"
done
