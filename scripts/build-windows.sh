#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests into build-windows/:
# flash-k.exe, flash-m.exe (window programs), flash-run-k.exe, flash-run-m.exe
# (console) and the test .exe files. Installs the Debian packages it needs
# when any is missing. BUILD_WINDOWS names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${BUILD_WINDOWS:-build-windows}
JOBS=${JOBS:-2}

bash scripts/install-deps.sh cmake g++ make python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  googletest wine wine64 fonts-wine

# The image generator runs on this machine while building: a native build of
# it alone, so that the build never needs Wine.
cmake -S tools/imggen -B "$OUT/host-imggen" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$OUT/host-imggen" -j"$JOBS" >/dev/null

cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFLASH_WERROR=ON -DFLASH_IMGGEN_EXECUTABLE="$ROOT/$OUT/host-imggen/imggen"
cmake --build "$OUT" -j"$JOBS"

for exe in "$OUT"/flash-k.exe "$OUT"/flash-m.exe "$OUT"/flash-run-k.exe "$OUT"/flash-run-m.exe; do
  [ -f "$exe" ] && echo "build-windows: $exe $(stat -c %s "$exe") bytes"
done
exit 0
