#!/usr/bin/env bash
# Benchmark of the console program (not a test), each transceiver a radio-sim
# emulating a 38400 bit/s line. For every variant, in one run:
#
#   - one port: one unit, its time against its line-time bound;
#   - four ports at once (PORTS=8: eight): one unit each, the worst unit
#     against its bound, and how far each port's conversation timing strays
#     from the one-port run (probe to baud-change command, baud-change
#     command to the upload command, wake cadence, sync cadence, writer
#     pacing, pause before the ROM data; as radio-sim reports them) and each
#     ratio from the one-port ratio;
#   - the console's CPU while it writes those units, and while it waits
#     for Enter at the bench (10 s, one port).
#
# Each figure is printed beside its goal.
#
#   bash scripts/bench-console.sh [k|m ...]     (BUILD=<folder>, default build)
#   PORTS=<n>             ports at once in the second run (default 4)
#   CONSOLE_DIR=<folder>  take flash-run-<v> from there (another build's
#                         app/console, to compare two versions of the console
#                         against the same radio-sim)
#
# How it measures: a unit's time is radio-sim's own clock from the open to the
# last frame ("seconds"); its bound is the bytes on the line that wait for
# each other (the program's and the answers) x 10 bits / 38400 plus the waits
# the conversation mandates (scripts/lib/line_bound.py). Each ratio is shown as
# measured and, in brackets or after it, less the time radio-sim's own late
# wake-ups added (it writes an answer when its timer wakes it, on this
# machine about 0.1 ms past due); the goals are checked on the second.
# The console's CPU is user + system time of the finished process (writing)
# or of /proc/<pid>/stat over 10 s (waiting), against its wall time.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib/common.sh
BUILD=${BUILD:-build}
variants_or_all "$@"
cmake -S . -B "$BUILD" >/dev/null || exit 1
# shellcheck disable=SC2046
cmake --build "$BUILD" --target $(program_targets flash-run) radio-sim -j2 >/dev/null || exit 1
CONSOLE_DIR=${CONSOLE_DIR:-$BUILD/app/console}
echo "console programs from $CONSOLE_DIR; machine load (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
PYTHONPATH="$(pwd)/scripts/lib" python3 - "$BUILD" "$CONSOLE_DIR" "${PORTS:-4}" "${VARIANTS[@]}" <<'EOF'
import json, os, resource, subprocess, sys, tempfile, time
from line_bound import bound, program_seconds

build, console_dir, many, variants = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
WORDS = {4: "four", 8: "eight"}
many_word = WORDS.get(many, str(many))
sim_path = os.path.join(build, "tools/radio-sim/radio-sim")
HZ = os.sysconf("SC_CLK_TCK")

# radio-sim's timing fields compared between one port and four (ms); -1: not
# measured in that unit.
TIMINGS = ["probe_gap_ms", "baud_gap_ms", "wake_interval_avg_ms", "sync_interval_avg_ms", "writer_gap_avg_ms",
           "pause_ms"]


def start_sims(v, ports, units, work):
    sims, ini = [], os.path.join(work, "ports.ini")
    with open(ini, "w") as f:
        f.write("[Ports]\n")
        for p in range(1, ports + 1):
            link = os.path.join(work, f"r{p}")
            out = open(os.path.join(work, f"r{p}.out"), "w")
            args = [sim_path, "--variant", v, "--link", link, "--line-rate"]
            if units: args += ["--units", str(units)]
            sims.append(subprocess.Popen(args, stdout=out, stderr=subprocess.DEVNULL))
            f.write(f"COM{p}={link}\n")
    for p in range(1, ports + 1):
        for _ in range(100):
            if os.path.lexists(os.path.join(work, f"r{p}")): break
            time.sleep(0.05)
    return sims, ini


def console_args(v, ini, ports):
    args = [os.path.join(console_dir, f"flash-run-{v}"), "--ini", ini]
    for p in range(1, ports + 1): args += ["--port", str(p)]
    return args


def write(v, ports, work):
    """One unit on each of `ports` ports at once: radio-sim's verdicts per
    port, the console's wall and CPU seconds and its exit code."""
    sims, ini = start_sims(v, ports, 1, work)
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    rc = subprocess.run(console_args(v, ini, ports) + ["--units", "1", "--json"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env=env).returncode
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    for s in sims: s.wait(timeout=30)
    verdicts = {}
    for p in range(1, ports + 1):
        with open(os.path.join(work, f"r{p}.out")) as f:
            lines = [l for l in f if l.startswith("{")]
        verdicts[p] = json.loads(lines[0]) if lines else None
    return verdicts, wall, cpu, rc


def idle_at_bench(v, work, seconds=10.0):
    """CPU share of one core while the console waits for Enter at the bench."""
    sims, ini = start_sims(v, 1, 0, work)
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    con = subprocess.Popen(console_args(v, ini, 1), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env, text=True)
    share = None
    for line in con.stdout:
        if line.startswith("Press Enter"):
            def ticks():
                with open(f"/proc/{con.pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return int(fields[11]) + int(fields[12])
            c0, t0 = ticks(), time.monotonic()
            time.sleep(seconds)
            c1, t1 = ticks(), time.monotonic()
            share = (c1 - c0) / HZ / (t1 - t0)
            break
    con.stdin.write("q\n")
    con.stdin.close()
    try:
        con.wait(timeout=10)
    except subprocess.TimeoutExpired:
        con.kill()
    for s in sims:
        s.terminate()
        s.wait(timeout=10)
    return share


def mark(ok): return "ok" if ok else "MISSED"


for v in variants:
    print(f"variant {v}")
    with tempfile.TemporaryDirectory() as work:
        one, wall1, cpu1, rc1 = write(v, 1, work)
    d1 = one[1]
    if rc1 != 0 or d1 is None or d1["result"] != "pass":
        print(f"  one port: FAILED (exit {rc1}, verdict {d1})")
        continue
    b1 = bound(v, d1)
    r1 = program_seconds(d1) / b1
    print(f"  one port        {d1['seconds']:8.3f} s, bound {b1:8.3f} s, ratio {d1['seconds'] / b1:.4f};"
          f" less radio-sim's own lateness ({d1['answer_late_ms'] / 1000:.3f} s) {r1:.4f}"
          f"  (goal <= 1.005: {mark(r1 <= 1.005)})")
    print("                  " + ", ".join(f"{k[:-3]} {d1[k]:.1f}" for k in TIMINGS if d1.get(k, -1) >= 0) + " ms")

    with tempfile.TemporaryDirectory() as work:
        four, wall4, cpu4, rc4 = write(v, many, work)
    worst_ratio, worst_dr, worst_dt, worst_where = 0.0, 0.0, 0.0, ""
    ok4 = rc4 == 0
    for p, d in sorted(four.items()):
        if d is None or d["result"] != "pass":
            ok4 = False
            print(f"  {many_word} ports COM{p}: FAILED ({d['reason'] if d else 'no verdict'})")
            continue
        b = bound(v, d)
        r = program_seconds(d) / b
        worst_ratio = max(worst_ratio, r)
        worst_dr = max(worst_dr, abs(r - r1))
        devs = []
        for k in TIMINGS:
            if d.get(k, -1) < 0 or d1.get(k, -1) < 0: continue
            dev = d[k] - d1[k]
            devs.append(f"{k[:-3]} {d[k]:.1f} ({dev:+.1f})")
            if abs(dev) > abs(worst_dt):
                worst_dt, worst_where = dev, f"COM{p} {k[:-3]}"
        print(f"  {many_word} ports COM{p} {d['seconds']:8.3f} s, ratio {d['seconds'] / b:.4f} ({r:.4f}); "
              + ", ".join(devs) + " ms")
    print(f"  {many_word} ports      worst ratio {worst_ratio:.4f} (goal <= 1.005: {mark(worst_ratio <= 1.005)}),"
          f" worst ratio change {worst_dr:.4f} (goal <= 0.005: {mark(worst_dr <= 0.005)})")
    print(f"                  worst timing change {worst_dt:+.1f} ms at {worst_where or '-'}"
          f" (goal within 5 ms: {mark(abs(worst_dt) <= 5)}){'' if ok4 else '  -- NOT ALL UNITS PASSED'}")
    share4 = cpu4 / wall4
    print(f"  CPU writing {many_word} units {100 * share4:6.2f} % of a core ({cpu4:.2f} s in {wall4:.1f} s)"
          f"  (goal <= 5 %: {mark(share4 <= 0.05)})")
    with tempfile.TemporaryDirectory() as work:
        share = idle_at_bench(v, work)
    if share is None:
        print("  CPU waiting for Enter: no prompt seen")
    else:
        print(f"  CPU waiting for Enter  {100 * share:6.2f} % of a core over 10 s  (goal <= 0.5 %: {mark(share <= 0.005)})")
EOF
