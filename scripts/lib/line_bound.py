# The line-time bound of one unit, shared by the benchmarks (scripts/bench*.sh):
# the bytes radio-sim saw on the line x 10 bits / 38400 plus the waits the
# variant's conversation mandates. K: 100 ms after the bit-rate change, 50 ms
# between wake strings until the answer, 40 ms before each flash-writer block,
# 500 ms before the first ROM block; M: 100 ms after the bit-rate change,
# 1000 ms before the ROM data. A new variant adds its waits here.
import json

MANDATED_WAITS = {
    "k": lambda d: 0.100 + max(d["wake_strings"] - 1, 0) * 0.050 + d["writer_blocks"] * 0.040 + 0.500,
    "m": lambda d: 0.100 + 1.000,
}


def line_seconds(d):
    return d["line_bytes"] * 10 / 38400


def waits(v, d):
    return MANDATED_WAITS[v](d)


def bound(v, d):
    """The line-time bound of radio-sim's verdict d of a unit of variant v."""
    return line_seconds(d) + waits(v, d)


def first_verdict(path):
    """radio-sim's first verdict in the file, or None."""
    with open(path) as f:
        lines = [l for l in f if l.startswith("{")]
    return json.loads(lines[0]) if lines else None
