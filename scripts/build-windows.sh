#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests into build-windows/:
# flash-<v>.exe (window programs) and flash-run-<v>.exe (console) of every
# variant, and the test .exe files. Installs the Debian packages it needs
# when any is missing. BUILD_WINDOWS names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/lib/variants.sh
OUT=${BUILD_WINDOWS:-build-windows}
JOBS=${JOBS:-2}

bash scripts/install-deps.sh cmake g++ make python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  googletest wine wine64 fonts-wine nsis zip

# The image generator and the profiles' query programs run on this machine
# while building: a native build of them alone (no window, no tests), so that
# the build never needs Wine.
HOST="$ROOT/$OUT/host-tools"
cmake -S . -B "$HOST" -DCMAKE_BUILD_TYPE=Release -DFLASH_BUILD_GUI=OFF -DFLASH_BUILD_TESTS=OFF >/dev/null
cmake --build "$HOST" --target flash-host-tools -j"$JOBS" >/dev/null

cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFLASH_WERROR=ON -DFLASH_IMGGEN_EXECUTABLE="$HOST/tools/imggen/imggen" \
  -DFLASH_PROFILE_QUERY_DIR="$HOST/tools/profile-query"
cmake --build "$OUT" -j"$JOBS"

for v in "${FLASH_VARIANTS[@]}"; do
  for exe in "$OUT/flash-$v.exe" "$OUT/flash-run-$v.exe"; do
    [ -f "$exe" ] && echo "build-windows: $exe $(stat -c %s "$exe") bytes"
  done
done
exit 0
