#!/usr/bin/env bash
# A network serial port against servers that misbehave (not a test: it
# prints what the console program did). For each kind of server below, a
# small server of this script's own listens on a loopback port and
# flash-run-k writes one unit through rfc2217://127.0.0.1:PORT; the script
# prints the run's wall time, its peak resident memory (VmHWM, read from
# /proc while it runs), its exit code and the lines it printed about the
# port. Goals: every run ends within 10 s (the open within 3 s) and stays
# under 50 MB.
#
#   do-read      floods IAC DO 99 after the open, reading our answers
#   do-noread    floods IAC DO 99 after the open, never reading again
#   nop          floods IAC NOP after the open
#   data-first   floods data and never agrees the options
#   other-rate   answers every SET-BAUDRATE with 19200 bit/s
#
#   bash scripts/net-flood.sh [kind ...]      (BUILD=<folder>, default build)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
PROGRAM="$BUILD/app/console/flash-run-k"
[ -x "$PROGRAM" ] || { echo "net-flood: $PROGRAM is not built (cmake --build $BUILD)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "net-flood: python3 is needed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The program's instance guard and settings file of this run's own, so that
# other runs on the machine neither block nor see it.
export XDG_RUNTIME_DIR="$WORK"
: >"$WORK/flash-run-k.INI"

python3 - "$PROGRAM" "$WORK" "$@" <<'EOF'
import os, socket, subprocess, sys, threading, time

program, work = sys.argv[1], sys.argv[2]
kinds = sys.argv[3:] or ["do-read", "do-noread", "nop", "data-first", "other-rate"]
IAC, SB, SE, NOP, WILL, WONT, DO, DONT = 255, 250, 240, 241, 251, 252, 253, 254
GREETING = bytes([IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44])


def command(code, value):
    return bytes([IAC, SB, 44, code]) + bytes(value).replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


class Server:
    """Greets, answers COM-PORT commands (or not), and floods as its kind says."""

    def __init__(self, kind):
        self.kind = kind
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.reading = True
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def send(self, conn, data):
        with self.lock:
            conn.sendall(data)

    def read(self, conn):
        # A small decoder: answers each COM-PORT command with its value
        # (other-rate: SET-BAUDRATE with 19200).
        state, sub = 0, bytearray()
        while not self.stop.is_set():
            if not self.reading:
                time.sleep(0.05)
                continue
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            for b in data:
                if state == 0:
                    state = 1 if b == IAC else 0
                elif state == 1:
                    state = 2 if b == SB else (3 if b in (WILL, WONT, DO, DONT) else 0)
                    sub = bytearray()
                elif state == 3:
                    state = 0
                elif state == 2:
                    if b == IAC:
                        state = 4
                    else:
                        sub.append(b)
                elif state == 4:
                    if b == IAC:
                        sub.append(IAC)
                        state = 2
                        continue
                    state = 0
                    if len(sub) >= 2 and sub[0] == 44 and 1 <= sub[1] <= 12:
                        value = bytes(sub[2:])
                        if self.kind == "other-rate" and sub[1] == 1:
                            value = (19200).to_bytes(4, "big")
                        try:
                            self.send(conn, command(sub[1] + 100, value))
                        except OSError:
                            return

    def serve(self):
        conn, _ = self.listener.accept()
        conn.settimeout(0.5)
        threading.Thread(target=self.read, args=(conn,), daemon=True).start()
        try:
            if self.kind == "data-first":
                pattern = b"d" * 65536
            else:
                self.send(conn, GREETING)
                if self.kind == "other-rate":
                    self.stop.wait()
                    return
                time.sleep(0.5)  # the open and the first steps
                pattern = bytes([IAC, NOP] if self.kind == "nop" else [IAC, DO, 99]) * 21845
                if self.kind == "do-noread":
                    self.reading = False
            until = time.time() + 30
            while not self.stop.is_set() and time.time() < until:
                try:
                    self.send(conn, pattern)
                except socket.timeout:
                    continue
                except OSError:
                    return
        finally:
            self.stop.wait()
            conn.close()


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


print(f"{'server':<12} {'wall':>7} {'peak RSS':>9} {'exit':>4}  what the program said about the port")
for kind in kinds:
    server = Server(kind)
    url = f"rfc2217://127.0.0.1:{server.port}"
    err = open(os.path.join(work, kind + ".err"), "w+")
    start = time.monotonic()
    child = subprocess.Popen([program, "--port", url, "--units", "1", "--ini", os.path.join(work, "flash-run-k.INI")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    peak = 0
    while child.poll() is None:
        peak = max(peak, peak_kb(child.pid))
        if time.monotonic() - start > 60:
            child.kill()
        time.sleep(0.01)
    wall = time.monotonic() - start
    server.stop.set()
    err.seek(0)
    said = [l.rstrip() for l in err if "rfc2217://" in l] or ["(nothing)"]
    print(f"{kind:<12} {wall:6.2f}s {peak / 1024:7.1f}MB {child.returncode:>4}  {said[0]}")
    for line in said[1:]:
        print(f"{'':<12} {'':>7} {'':>9} {'':>4}  {line}")
EOF
