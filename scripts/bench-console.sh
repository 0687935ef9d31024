#!/usr/bin/env bash
# Benchmark of the console program (not a test): four transceivers written at
# once, and the same four one after another, each a radio-sim emulating a
# 38400 bit/s line.
#
#   bash scripts/bench-console.sh [k|m ...]     (BUILD=<folder>, default build)
#
# For every unit: radio-sim's own clock from the first byte to the close
# ("seconds"), against the line-time bound of that unit (bytes on the line x
# 10 bits / 38400 plus the waits the conversation mandates, scripts/lib/line_bound.py).
# For the console program: wall time and the CPU it used (user + system), from
# the operating system's accounting of the finished process.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
BUILD=${BUILD:-build}
variants_or_all "$@"
cmake -S . -B "$BUILD" >/dev/null || exit 1
# shellcheck disable=SC2046
cmake --build "$BUILD" --target $(program_targets flash-run) radio-sim -j2 >/dev/null || exit 1
PYTHONPATH="$(pwd)/scripts/lib" python3 - "$BUILD" "${VARIANTS[@]}" <<'EOF'
import json, os, resource, subprocess, sys, tempfile, time
from line_bound import bound

build, variants = sys.argv[1], sys.argv[2:]
sim_path = os.path.join(build, "tools/radio-sim/radio-sim")

def run(v, ports, units_each, work):
    """Starts one simulator per port, then the console; returns the verdicts
    per port, the console's wall and CPU seconds and its exit code."""
    sims, ini = [], os.path.join(work, "ports.ini")
    with open(ini, "w") as f:
        f.write("[Ports]\n")
        for p in range(1, ports + 1):
            link = os.path.join(work, f"r{p}")
            out = open(os.path.join(work, f"r{p}.out"), "w")
            sims.append(subprocess.Popen([sim_path, "--variant", v, "--link", link, "--units", str(units_each),
                                          "--line-rate"], stdout=out, stderr=subprocess.DEVNULL))
            f.write(f"COM{p}={link}\n")
    for p in range(1, ports + 1):
        for _ in range(100):
            if os.path.lexists(os.path.join(work, f"r{p}")): break
            time.sleep(0.05)
    args = [os.path.join(build, f"app/console/flash-run-{v}"), "--ini", ini, "--units", str(units_each), "--json"]
    for p in range(1, ports + 1): args += ["--port", str(p)]
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    rc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env).returncode
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    for s in sims: s.wait(timeout=30)
    verdicts = []
    for p in range(1, ports + 1):
        with open(os.path.join(work, f"r{p}.out")) as f:
            verdicts += [(p, json.loads(l)) for l in f if l.startswith("{")]
    return verdicts, wall, cpu, rc

for v in variants:
    print(f"variant {v}, four transceivers at 38400 bit/s")
    rows = []
    for label, ports, each in (("at once", 4, 1), ("one after another", 1, 4)):
        with tempfile.TemporaryDirectory() as work:
            verdicts, wall, cpu, rc = run(v, ports, each, work)
        worst = 0.0
        for p, d in verdicts:
            b = bound(v, d)
            worst = max(worst, d["seconds"] / b)
            print(f"  {label:18s} COM{p} unit {d['unit']}: {d['result']:4s} {d['seconds']:8.3f} s, bound {b:8.3f} s,"
                  f" ratio {d['seconds'] / b:.4f}")
        ok = rc == 0 and len(verdicts) == 4 and all(d["result"] == "pass" for _, d in verdicts)
        rows.append((label, wall, cpu, worst, ok))
    print(f"  {'':18s} {'wall':>9s} {'CPU':>8s} {'CPU/wall':>9s} {'worst ratio':>12s}  (target <= 1.05)")
    for label, wall, cpu, worst, ok in rows:
        print(f"  {label:18s} {wall:8.2f}s {cpu:7.2f}s {100 * cpu / wall:8.1f}% {worst:12.4f}  {'all passed' if ok else 'FAILED'}")
EOF
