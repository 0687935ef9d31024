#!/usr/bin/env bash
# The Debian package as a user meets it, on a machine of its own (run it on a
# fresh system).
# Needs root: it installs the package, runs the program as an ordinary user
# and removes the package again.
#
#   1. builds the package (cpack) in build-pkg/ and installs it with dpkg -i;
#   2. checks what it put where, the desktop entries, and the udev rule that
#      keeps ModemManager off the common USB serial adapters (udevadm verify
#      where available, else a syntax check: scripts/lib/udev.sh);
#   3. as user "flashbench" (made when missing), starts radio-sim and the
#      window program from its desktop entry's command line under a private X
#      server, with COM1 mapped in the user's configuration folder; presses
#      Enter, waits for radio-sim's verdict, picks COM 2 in the menu and
#      clicks Exit; the settings file in ~/.config holds ComPort=2 and still
#      the mapping, and nothing was written beside the program;
#      flash-run-<v> lists the same mapping (it reads the window's file); the
#      manual pages read with man -l and the README's links lead to files;
#   4. removes the package with dpkg -r and checks that nothing is left.
# Prints each step as it goes; ends with "package check: passed" or exits 1.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
. scripts/lib/common.sh
. scripts/lib/udev.sh
VARIANT=${1:-${FLASH_VARIANTS[0]}}
USER_NAME=flashbench
UDEV_RULE=/usr/lib/udev/rules.d/70-flash-serial.rules

fail() {
  echo "package check: FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (it installs a package)"

bash scripts/install-deps.sh || fail "installing the build's packages"
for p in desktop-file-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$p" >/dev/null || fail "installing $p"
done

echo "== building the package"
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DFLASH_BUILD_TESTS=OFF >/dev/null || fail "configure"
cmake --build build-pkg -j2 >/dev/null || fail "build"
(cd build-pkg && cpack) || fail "cpack"
DEB=$(ls "$ROOT"/build-pkg/flash_*.deb | head -1)
[ -f "$DEB" ] || fail "cpack made no package"
TITLE=$(profile_title "$ROOT/build-pkg/profile-$VARIANT.txt") || fail "the build wrote no profile-$VARIANT.txt"
dpkg-deb -I "$DEB" | sed -n '/Package:/p;/Version:/p;/Depends:/p'

echo "== dpkg -i $(basename "$DEB")"
dpkg -i "$DEB" || fail "dpkg -i"
dpkg -L flash | grep -E '^/usr/(bin|share/applications|share/icons)/.+\.?' | sort
# What the package puts where, for every variant.
installed_files() {
  local v
  echo /usr/bin/radio-sim /usr/share/man/man1/radio-sim.1.gz
  echo "$UDEV_RULE"
  for v in "${FLASH_VARIANTS[@]}"; do
    echo /usr/bin/flash-$v /usr/bin/flash-run-$v /usr/share/applications/flash-$v.desktop \
      /usr/share/icons/hicolor/48x48/apps/flash-$v.png \
      /usr/share/man/man1/flash-$v.1.gz /usr/share/man/man1/flash-run-$v.1.gz
  done
}
for f in $(installed_files); do
  [ -e "$f" ] || fail "the package did not install $f"
done
# shellcheck disable=SC2046
desktop-file-validate $(installed_files | tr ' ' '\n' | grep '\.desktop$') || fail "desktop entries"
echo "desktop entries valid"
# Every manual page reads without a warning of the formatter and names its
# program.
for page in $(installed_files | tr ' ' '\n' | grep '/man1/'); do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  name=$(basename "$page" .1.gz)
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -A1 '^NAME' | grep -Eq "^ *$name +- " || fail "man -l $page: no NAME line for $name"
done
echo "manual pages read: $(installed_files | tr ' ' '\n' | grep -c '/man1/')"
# Every link of the installed README to a file leads to one.
for target in $(grep -o '](\([^)#]*\))' /usr/share/doc/flash/README.md | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:'); do
  [ -e "/usr/share/doc/flash/$target" ] || fail "the installed README links to $target, which is not installed"
done
echo "the installed README's links lead to installed files"
udev_rule_check "$UDEV_RULE" || fail "the udev rule $UDEV_RULE is not valid"
# Every adapter family the README names: FTDI, Prolific, Silicon Labs, WCH.
for vendor in 0403 067b 10c4 1a86; do
  grep -q "^ATTRS{idVendor}==\"$vendor\", ATTRS{idProduct}==\"[0-9a-f]*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"" "$UDEV_RULE" ||
    fail "the udev rule names no adapter of vendor $vendor"
done
echo "udev rule valid: $UDEV_RULE"
flash-run-"$VARIANT" --help | head -1

echo "== the program from the menu's command line, as user $USER_NAME"
# A chroot made by mktemp has a root folder only root may enter.
if [ $(( 0$(stat -c %a /) & 1 )) -eq 0 ]; then
  echo "the root folder is closed to other users here (a chroot?): opening it"
  chmod o+rx /
fi
id "$USER_NAME" >/dev/null 2>&1 || useradd -m -s /bin/bash "$USER_NAME" || fail "useradd"
HOME_DIR=$(getent passwd "$USER_NAME" | cut -d: -f6)
rm -rf "$HOME_DIR/.config"
chmod 755 "$WORK"
RUNTIME="$WORK/runtime"
mkdir -p "$RUNTIME" && chown "$USER_NAME" "$RUNTIME" && chmod 700 "$RUNTIME"
as_user() { runuser -u "$USER_NAME" -- env HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUNTIME" DISPLAY="${DISPLAY:-}" "$@"; }

SIMDIR="$WORK/sim"
mkdir -p "$SIMDIR" && chown "$USER_NAME" "$SIMDIR"
RADIO_SIM=radio-sim SIM_RUNNER=as_user sim_start "$SIMDIR" "$VARIANT" || fail "radio-sim did not start: $(cat "$SIMDIR/sim.err")"
as_user mkdir -p "$HOME_DIR/.config"
printf '[Global]\nComPort=1\n[Ports]\nCOM1=%s\n' "$SIMDIR/radio0" | as_user tee "$HOME_DIR/.config/flash-$VARIANT.INI" >/dev/null
echo "COM1 of $HOME_DIR/.config/flash-$VARIANT.INI -> $SIMDIR/radio0"
as_user flash-run-"$VARIANT" --list-ports --ini "$HOME_DIR/.config/flash-$VARIANT.INI"

start_x || fail "no X server came up"
EXEC=$(sed -n 's/^Exec=//p' "/usr/share/applications/flash-$VARIANT.desktop")
echo "Exec=$EXEC (from /usr/share/applications/flash-$VARIANT.desktop)"
as_user sh -c "cd \"\$HOME\" && exec $EXEC" >"$WORK/app.out" 2>&1 &
APP_PID=$!
WIN=$(find_window "$TITLE")
[ -n "$WIN" ] || fail "the window did not appear: $(cat "$WORK/app.out")"
echo "window up; pressing Enter"
enter_until_started
wait_for 150 verdicts 1
grep -q '"result":"pass"' "$SIMDIR/verdicts" || fail "radio-sim: $(cat "$SIMDIR/verdicts" "$SIMDIR/sim.err")"
echo "radio-sim's verdict: $(head -1 "$SIMDIR/verdicts" | cut -c1-240)..."
wait_for 5 title_is "$TITLE"
sleep 0.3
screenshot "$WIN" "$ROOT/build-pkg/installed-$VARIANT.png"
echo "screenshot: build-pkg/installed-$VARIANT.png"

# COM 2 from the menu, then Exit.
menu_port 2
exit_by_click
CODE=$?
[ "$CODE" -ne 99 ] || fail "Exit did not end the program"
[ "$CODE" -eq 0 ] || fail "the program ended with $CODE"
echo "program ended (exit code 0); $HOME_DIR/.config/flash-$VARIANT.INI now:"
ls -l "$HOME_DIR/.config/flash-$VARIANT.INI"
tr -d '\r' <"$HOME_DIR/.config/flash-$VARIANT.INI" | sed 's/^/    /'
tr -d '\r' <"$HOME_DIR/.config/flash-$VARIANT.INI" | grep -qx "ComPort=2" || fail "the chosen port was not saved"
tr -d '\r' <"$HOME_DIR/.config/flash-$VARIANT.INI" | grep -qx "COM1=$SIMDIR/radio0" || fail "the mapping was lost"
[ "$(stat -c %U "$HOME_DIR/.config/flash-$VARIANT.INI")" = "$USER_NAME" ] || fail "the settings file is not the user's"
ls /usr/bin/*.INI 2>/dev/null && fail "a settings file was written beside the program"
# The console program of the variant takes its ports from the same file.
as_user flash-run-"$VARIANT" --list-ports | grep -q "^COM1 *$SIMDIR/radio0  \[Ports\]" ||
  fail "flash-run-$VARIANT does not read the window's settings file"
echo "flash-run-$VARIANT reads the window's port table from ~/.config/flash-$VARIANT.INI"
sim_stop

echo "== dpkg -r flash"
dpkg -r flash || fail "dpkg -r"
for f in $(installed_files) /usr/share/doc/flash; do
  [ -e "$f" ] && fail "$f is still there after dpkg -r"
done
dpkg-query -W -f='${Status}\n' flash 2>/dev/null | grep -q "^install ok installed" && fail "still installed"
echo "nothing of the package is left; the user's settings file stays, as a user's files do"
echo "package check: passed"
