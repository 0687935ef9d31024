# The Wine side of the Windows scripts and tests (after scripts/lib/common.sh,
# whose session then also ends the Wine server): a private, quiet Wine prefix.
#   wine_prefix_start DIR   makes (or reuses) the prefix in DIR, starts its
#                           server in the foreground of a background job
#   wine_prefix_stop        ends the prefix's processes and that server
# COM ports: wine_map_com1 LINK maps COM1 onto LINK and checks the mapping,
# wine_map_com N=LINK... maps several; Wine would otherwise map COM ports onto
# the machine's own /dev/ttyS*. WINE_RUNNER, when set, is put before the
# server's command (the install test runs it as a standard user would be).
#   wine_app_start DIR      runs DIR/NAME (see private_copy) under Wine in the
#                           background, once COM1 is checked to lead to
#                           DIR/radio0; APP_PID, output in DIR/app.out
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
WINESERVER_PID=""
END_HOOKS+=(wine_prefix_stop)

wine_prefix_start() {
  export WINEPREFIX=$1
  local fresh=0
  [ -f "$WINEPREFIX/system.reg" ] || fresh=1
  mkdir -p "$WINEPREFIX"
  if [ $fresh = 1 ]; then
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # Without a window manager every window close would wait 2 s.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
  fi
  # Our own server, so the pseudo-terminal never becomes its controlling terminal.
  wine_server_start
}

# Starts the prefix's server in the foreground of a background job and waits
# until it listens: a client that came first would start a server of its own
# (without WINE_RUNNER), and ours would then end at once.
wine_server_start() {
  ${WINE_RUNNER:-} setsid wineserver -f -p </dev/null >/dev/null 2>&1 &
  WINESERVER_PID=$!
  # The server makes its socket in its own folder, where it then works.
  local i
  for i in $(seq 1 50); do
    [ -S "/proc/$WINESERVER_PID/cwd/socket" ] && return 0
    kill -0 "$WINESERVER_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 0
}

wine_prefix_stop() {
  if [ -n "$WINESERVER_PID" ]; then
    # The prefix's own processes (services, devices, desktop) first, through
    # the server: killing the server alone leaves them waiting for ever.
    kill -0 "$WINESERVER_PID" 2>/dev/null && wineserver -k 2>/dev/null
    kill "$WINESERVER_PID" 2>/dev/null || true
    wait "$WINESERVER_PID" 2>/dev/null || true
    WINESERVER_PID=""
  fi
}

# wine_map_com1 LINK: maps COM1 onto the pseudo-terminal behind LINK; fails
# unless $WINEPREFIX/dosdevices/com1 then leads to LINK. (Wine also gives the
# machine's own /dev/ttyS* the next free COM numbers; our programs are only
# ever pointed at the ports mapped here.)
wine_map_com1() { wine_map_com 1="$1"; }

# wine_map_com N=LINK...: maps each COM N onto its LINK (COM1 among them, or
# Wine gives it the machine's /dev/ttyS0) and checks every mapping.
wine_map_com() {
  local pair attempt ok
  # The server rewrites dosdevices/comN from the registry when it starts; a
  # server of a session that just ended may still be going away, so try again,
  # the registry entry too: one written while that server went away was seen
  # lost (COM1 still led to the previous test's link).
  for attempt in 1 2 3; do
    for pair in "$@"; do
      wine reg add 'HKLM\Software\Wine\Ports' /v "COM${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
    done
    wine_prefix_stop
    wineserver -w 2>/dev/null || true
    rm -f "$WINEPREFIX"/dosdevices/com*
    wine_server_start
    wine cmd /c exit >/dev/null 2>&1 || true
    ok=1
    for pair in "$@"; do
      [ "$(readlink "$WINEPREFIX/dosdevices/com${pair%%=*}" 2>/dev/null)" = "${pair#*=}" ] || ok=0
    done
    [ $ok = 1 ] && break
    sleep 1
  done
  for pair in "$@"; do
    wine_check_com "${pair%%=*}" "${pair#*=}" || return 1
  done
}

wine_check_com1() { wine_check_com 1 "$1"; }

# wine_check_com N LINK: fails, saying where it leads, unless COM N leads to LINK.
wine_check_com() {
  local port=$1 link=$2 got
  got=$(readlink "$WINEPREFIX/dosdevices/com$port" 2>/dev/null || true)
  if [ "$got" != "$link" ]; then
    echo "wine: COM$port leads to '${got:-nothing}', not to $link; refusing to run" >&2
    return 1
  fi
  return 0
}

wine_app_start() {
  local dir=$1
  wine_check_com1 "$dir/radio0" || return 1
  (cd "$dir" && exec wine "./$NAME") >"$dir/app.out" 2>&1 &
  APP_PID=$!
}
