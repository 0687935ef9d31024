#!/usr/bin/env bash
# Builds what a Windows user is given, in one command: the cross build
# (scripts/build-windows.sh), then in BUILD_WINDOWS (default build-windows/)
#   flash-setup-<version>.exe   the installer (makensis, Debian's nsis):
#                               Program Files, Start-menu entries named by
#                               the windows' titles, an uninstaller in the
#                               system's list of programs; /S for silent use
#   flash-<version>-windows.zip the portable zip: the four programs, the
#                               README for Windows users, the licence
# The product name and version come from the build (package.txt, written from
# project() in CMakeLists.txt), the variants from profiles/variants and the
# Start-menu names from each variant's profile (profile-<v>.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/lib/variants.sh
OUT=${BUILD_WINDOWS:-build-windows}
case $OUT in /*) ;; *) OUT="$ROOT/$OUT" ;; esac

bash scripts/build-windows.sh

field() { sed -n "s/^$2=//p" "$1" | head -1; }
PRODUCT=$(field "$OUT/package.txt" name)
VERSION=$(field "$OUT/package.txt" version)
[ -n "$PRODUCT" ] && [ -n "$VERSION" ] || { echo "package-windows: $OUT/package.txt names no product or version" >&2; exit 1; }

# The files as a Windows user gets them: text with CRLF line ends.
STAGE="$OUT/package/$PRODUCT-$VERSION"
rm -rf "$OUT/package"
mkdir -p "$STAGE"
sed 's/$/\r/' docs/windows.md >"$STAGE/README.txt"
sed 's/$/\r/' LICENSE >"$STAGE/LICENSE.txt"
FILES="$OUT/package/files.nsh"
REMOVE="$OUT/package/remove.nsh"
: >"$FILES"
: >"$REMOVE"
SIZE=0
for v in "${FLASH_VARIANTS[@]}"; do
  title=$(field "$OUT/profile-$v.txt" title)
  [ -n "$title" ] || { echo "package-windows: no title in $OUT/profile-$v.txt" >&2; exit 1; }
  case $title in *[\\/:*?\"\<\>\|]*) echo "package-windows: '$title' cannot name a Start-menu entry" >&2; exit 1 ;; esac
  for exe in "flash-$v.exe" "flash-run-$v.exe"; do
    [ -f "$OUT/$exe" ] || { echo "package-windows: $OUT/$exe is missing" >&2; exit 1; }
    cp "$OUT/$exe" "$STAGE/$exe"
    SIZE=$((SIZE + $(stat -c %s "$STAGE/$exe")))
    printf 'File "%s/%s"\n' "$STAGE" "$exe" >>"$FILES"
    printf 'Delete "$INSTDIR\\%s"\n' "$exe" >>"$REMOVE"
  done
  printf 'CreateShortcut "$SMPROGRAMS\\${PRODUCT}\\%s.lnk" "$INSTDIR\\flash-%s.exe"\n' "$title" "$v" >>"$FILES"
  printf 'Delete "$SMPROGRAMS\\${PRODUCT}\\%s.lnk"\n' "$title" >>"$REMOVE"
  printf 'Delete "$INSTDIR\\flash-%s.INI"\nDelete "$INSTDIR\\flash-run-%s.INI"\n' "$v" "$v" >>"$REMOVE"
done

SETUP="$OUT/$PRODUCT-setup-$VERSION.exe"
makensis -V2 -NOCD -DPRODUCT="$PRODUCT" -DVERSION="$VERSION" -DSTAGE="$STAGE" -DOUTFILE="$SETUP" \
  -DICON="$OUT/resources/flash-${FLASH_VARIANTS[0]}.ico" -DFILES_NSH="$FILES" -DREMOVE_NSH="$REMOVE" \
  -DSIZE_KB=$((SIZE / 1024)) cmake/windows-installer.nsi

ZIP="$OUT/$PRODUCT-$VERSION-windows.zip"
rm -f "$ZIP"
(cd "$OUT/package" && find "$PRODUCT-$VERSION" | LC_ALL=C sort | zip -q -X "$ZIP" -@)

echo "package-windows: $SETUP $(stat -c %s "$SETUP") bytes"
echo "package-windows: $ZIP $(stat -c %s "$ZIP") bytes"
