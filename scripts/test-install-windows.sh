#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine: builds the installer
# and the zip (scripts/package-windows.sh) and checks what the zip holds, then
# in a fresh Wine prefix whose COM1 is mapped onto radio-sim before any
# program runs:
#   - the installer's first page, started without /S, in a screenshot
#     (BUILD_WINDOWS/installer.png), then cancelled;
#   - a silent install (/S): the programs in Program Files, a Start-menu
#     entry per window program named by its title, the uninstaller in the
#     system's list of programs;
#   - the first Start-menu entry's target started in its working folder (read
#     from the shortcut, scripts/lib/lnk_target.py), one unit written
#     into radio-sim through COM1, Exit; Program Files cannot be written by
#     the user (as for a standard user on Windows), so the settings file is
#     found in %APPDATA%\flash and not beside the program;
#   - a silent uninstall (/S): nothing of the program left in Program Files
#     (a settings file beside the programs included), the Start menu or the
#     list of programs; the user's settings in %APPDATA%\flash stay.
# Needs the native build (BUILD, default build/) for radio-sim. Output on
# standard output; ends with "PASS" or a "FAIL:" line and exit code 1.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
OUT=${BUILD_WINDOWS:-build-windows}
case $OUT in /*) ;; *) OUT="$ROOT/$OUT" ;; esac
START=$SECONDS

bash scripts/install-deps.sh   # Xvfb, xdotool, netpbm ... for the window
bash scripts/package-windows.sh | grep '^package-windows:' || { echo "FAIL: the packages were not built" >&2; exit 1; }
if [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null
  cmake --build "$BUILD" -j2 --target radio-sim >/dev/null
fi
RADIO_SIM=$(cd "$BUILD/tools/radio-sim" && pwd)/radio-sim

. scripts/lib/common.sh
. scripts/lib/wine.sh
need_tools test-install-windows Xvfb xdotool xwd xwdtopnm pnmtopng wine setpriv
field() { sed -n "s/^$2=//p" "$1" | head -1; }
PRODUCT=$(field "$OUT/package.txt" name)
VERSION=$(field "$OUT/package.txt" version)
VARIANT=${FLASH_VARIANTS[0]}
SETUP="$OUT/$PRODUCT-setup-$VERSION.exe"
[ -f "$SETUP" ] || fail "$SETUP is missing"
step() { echo "[$((SECONDS - START)) s] $*"; }

# The portable zip: one folder with the programs, the README and the licence.
ZIP="$OUT/$PRODUCT-$VERSION-windows.zip"
EXPECTED=$(for v in "${FLASH_VARIANTS[@]}"; do echo "flash-$v.exe"; echo "flash-run-$v.exe"; done
           echo README.txt; echo LICENSE.txt)
GOT=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$ZIP") ||
  fail "$ZIP cannot be read"
[ "$(echo "$GOT" | LC_ALL=C sort)" = "$(echo "$EXPECTED" | sed "s|^|$PRODUCT-$VERSION/|; 1i $PRODUCT-$VERSION/" | LC_ALL=C sort)" ] ||
  fail "the zip holds: $(echo "$GOT" | paste -sd' ' -)"
step "portable zip: $(echo "$GOT" | paste -sd' ' -)"

# A standard user may not write into Program Files. Wine does not keep
# Windows' access rules, but the machine's own file permissions hold for it:
# the install folder is made read-only once installed. Root passes over
# permissions, so as root every Wine process runs without that power.
if [ "$(id -u)" = 0 ]; then
  export WINE_RUNNER="setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search"
fi
w() { ${WINE_RUNNER:-} wine "$@"; }
# Fails unless the prefix's server is ours and, as root, without that power
# (a client that started a server of its own would have it).
server_bound_by_permissions() {
  kill -0 "$WINESERVER_PID" 2>/dev/null || fail "Wine's server is not the one this test started"
  [ -z "${WINE_RUNNER:-}" ] && return 0
  local cap
  cap=$(awk '/^CapEff/ {print $2}' "/proc/$WINESERVER_PID/status")
  (( (16#$cap & 2) == 0 )) || fail "Wine's server passes over file permissions: a read-only Program Files would not hold"
}

# Wine needs the display from its first call of the session on.
start_x || fail "no X server came up"
PREFIX="$OUT/install-prefix"
chmod -R u+w "$PREFIX" 2>/dev/null
rm -rf "$PREFIX"
remove_prefix() { chmod -R u+w "$PREFIX" 2>/dev/null; rm -rf "$PREFIX"; }
END_HOOKS+=(remove_prefix)
wine_prefix_start "$PREFIX"
sim_start "$WORK" "$VARIANT" --units 1 || fail "radio-sim made no link"
wine_map_com1 "$WORK/radio0" || fail "COM1 is not mapped onto radio-sim"
step "fresh Wine prefix; COM1 leads to radio-sim ($(readlink "$PREFIX/dosdevices/com1"))"

unix_path() { w winepath -u "$1" 2>/dev/null | tr -d '\r'; }
PROGRAMS=$(unix_path 'C:\Program Files')
INSTDIR="$PROGRAMS/$PRODUCT"
STARTMENU=$(unix_path "$(w cmd /c echo %ProgramData% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs")
APPDATA_DIR=$(unix_path "$(w cmd /c echo %APPDATA% | tr -d '\r')")
[ -d "$PROGRAMS" ] && [ -n "$APPDATA_DIR" ] && [ -n "$STARTMENU" ] || fail "no Program Files, Start menu or APPDATA in the prefix"

# The installer's first page, as a person sees it.
w "$SETUP" >"$WORK/setup.out" 2>&1 &
SETUP_PID=$!
SETUP_WIN=$(find_window "$PRODUCT $VERSION Setup" 30)
[ -n "$SETUP_WIN" ] || fail "the installer showed no window"
sleep 1
screenshot "$SETUP_WIN" "$OUT/installer.png" || fail "no screenshot of the installer"
WIN=$SETUP_WIN
press Escape   # "Are you sure you want to quit?" -- Yes
sleep 0.5
xdotool key Return
wait_for 20 gone "$SETUP_PID" || { kill "$SETUP_PID"; fail "the installer did not end when cancelled"; }
[ ! -e "$INSTDIR" ] || fail "the cancelled installer left $INSTDIR"
step "installer's first page: $OUT/installer.png; cancelled, nothing installed"

# Silent install.
w "$SETUP" /S >"$WORK/setup.out" 2>&1 || fail "the silent install ended with code $?"
for v in "${FLASH_VARIANTS[@]}"; do
  for exe in "flash-$v.exe" "flash-run-$v.exe"; do
    cmp -s "$INSTDIR/$exe" "$OUT/$exe" || fail "$exe is not installed in $INSTDIR"
  done
  title=$(profile_title "$OUT/profile-$v.txt")
  [ -f "$STARTMENU/$PRODUCT/$title.lnk" ] || fail "no Start-menu entry '$title': $(ls -R "$STARTMENU")"
done
KEY="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PRODUCT"
w reg query "$KEY" >"$WORK/reg.out" 2>&1 || fail "no uninstaller in the list of programs"
grep -q "DisplayName.*$PRODUCT $VERSION" "$WORK/reg.out" || fail "list of programs: $(cat "$WORK/reg.out")"
grep -q 'QuietUninstallString.*uninstall.exe" /S' "$WORK/reg.out" || fail "no silent uninstall: $(cat "$WORK/reg.out")"
step "silent install: $(cd "$INSTDIR" && ls | paste -sd' ' -); Start menu: $(cd "$STARTMENU/$PRODUCT" && ls | paste -sd' ' -)"

# The user starts the Start-menu entry (its target, in its working folder,
# so that the test waits for the program itself); Program Files is not
# theirs to write.
chmod a-w "$INSTDIR"
server_bound_by_permissions
TITLE=$(profile_title "$OUT/profile-$VARIANT.txt")
mapfile -t LNK < <(python3 scripts/lib/lnk_target.py "$STARTMENU/$PRODUCT/$TITLE.lnk") ||
  fail "the Start-menu entry '$TITLE' cannot be read"
[ "${LNK[0]}" = "C:\\Program Files\\$PRODUCT\\flash-$VARIANT.exe" ] || fail "the entry '$TITLE' starts '${LNK[0]}'"
(cd "$(unix_path "${LNK[1]:-C:\\}")" && exec ${WINE_RUNNER:-} wine "${LNK[0]}") >"$WORK/app.out" 2>&1 &
APP_PID=$!
WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "the Start-menu entry '$TITLE' showed no window"
enter_until_started || fail "Enter started no unit"
wait_for 120 verdicts 1 || fail "no verdict from radio-sim"
written 1 || fail "unit: $(sed -n 1p "$WORK/verdicts")"
wait_for 10 title_is "$TITLE" || fail "title after the unit is '$(xdotool getwindowname "$WIN")'"
sleep 0.5
screenshot "$WIN" "$OUT/installed-window-$VARIANT.png" || true
step "the entry '$TITLE' starts ${LNK[0]} in ${LNK[1]}: it wrote one unit into radio-sim through COM1 ($(verdict_field 1 seconds) s)$REMARK"
exit_by_button
INI="$APPDATA_DIR/$PRODUCT/flash-$VARIANT.INI"
[ -f "$INI" ] || fail "no settings file in %APPDATA%\\$PRODUCT; settings files in the prefix: $(find -L "$PREFIX/drive_c" -iname "flash*.INI" 2>/dev/null)"
tr -d '\r' <"$INI" | grep -qx "ComPort=1" || fail "settings file: $(cat "$INI")"
[ -z "$(find "$INSTDIR" -iname '*.INI')" ] || fail "a settings file was left in Program Files"
[ -z "$(find "$PREFIX/drive_c" -ipath '*VirtualStore*' -iname '*.INI')" ] || fail "a settings file went to the VirtualStore"
step "Exit ended the program with code 0; settings in %APPDATA%\\$PRODUCT\\flash-$VARIANT.INI ($(tr -d '\r' <"$INI" | paste -sd' ' -)), none in Program Files"

# Silent uninstall, by the list of programs' own command; the uninstaller
# runs on from a copy of itself, so its end shows as the folder going. A
# settings file beside the programs (written by a user who could write
# there) goes with them.
chmod u+w "$INSTDIR"
cp "$INI" "$INSTDIR/flash-$VARIANT.INI"
UNINSTALL=$(sed -n 's/.*QuietUninstallString *REG_SZ *//p' "$WORK/reg.out" | tr -d '\r')
eval "w $(printf '%s' "$UNINSTALL" | sed 's/\\/\\\\/g')" >"$WORK/uninstall.out" 2>&1 || fail "the silent uninstall ended with code $?"
wait_for 60 test ! -e "$INSTDIR" || fail "Program Files still holds: $(ls -A "$INSTDIR")"
LEFT=$(find "$PROGRAMS" "$STARTMENU" -iname "*$PRODUCT*" -o -iname "*${TITLE}*" 2>/dev/null)
[ -z "$LEFT" ] || fail "left after the uninstall: $LEFT"
! w reg query "$KEY" >/dev/null 2>&1 || fail "the list of programs still names $PRODUCT"
[ -f "$INI" ] || fail "the uninstall took the user's settings"
step "silent uninstall: nothing of $PRODUCT in Program Files, the Start menu or the list of programs; the user's settings stay"
echo "test-install-windows: installer $(stat -c %s "$SETUP") bytes, zip $(stat -c %s "$OUT/$PRODUCT-$VERSION-windows.zip") bytes"
echo "PASS: install, first start, uninstall under Wine in $((SECONDS - START)) s"
