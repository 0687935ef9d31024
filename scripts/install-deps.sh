#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any of them is missing; given package names, installs those instead (the
# Windows build's own list, say).
set -euo pipefail
PKGS=(cmake g++ make libgtest-dev libgmock-dev libfltk1.3-dev srecord
      xvfb xdotool x11-apps xauth netpbm fonts-liberation python3)
# The Debian package (cpack in the build folder) takes its library dependencies
# from dpkg-shlibdeps, which needs both of these.
PKGS+=(dpkg-dev file)
# The fuzz targets (scripts/fuzz.sh) need clang and its libFuzzer runtime.
PKGS+=(clang libclang-rt-dev)
# The end-to-end tests of network serial ports run radio-sim's line through
# ser2net, an RFC 2217 server, each with a configuration file of its own.
PKGS+=(ser2net)
# The manual pages are written in Markdown beside the programs and turned
# into roff at build time; the package check reads them with man.
PKGS+=(go-md2man man-db)
# scripts/screenshots.sh runs the console program in a tmux pane of 80 columns.
PKGS+=(tmux)
[ $# -gt 0 ] && PKGS=("$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  # The package's own service would serve the machine's serial ports
  # (/dev/ttyS*) on loopback ports with its default configuration; nothing
  # of ours uses it.
  if [[ " ${missing[*]} " == *" ser2net "* ]] && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now ser2net >/dev/null 2>&1 || true
  fi
fi
