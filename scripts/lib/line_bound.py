# The line-time bound of one unit, shared by the benchmarks (scripts/bench*.sh):
# the shortest time the conversation radio-sim saw could have taken on a
# 38400 bit/s line with a program that loses no time at all. radio-sim's
# clock runs from the port's open to the last byte of the last frame, so the
# bound is the sum of
#
#   - the waits the conversation mandates, each as long as it is asked for:
#       K: two 100 ms drains after the open and one before the echo probe,
#          the probe's 100 ms echo window (no echo on the line), 100 ms after
#          the baud-change command and the 100 ms drain at 38400 bit/s, 50 ms
#          between wake strings and between sync bytes until the answer,
#          40 ms between flash-writer blocks, 500 ms before the ROM data;
#       M: the 100 ms drain before the echo probe, the echo window, 100 ms
#          after the baud-change command and the drain at 38400 bit/s,
#          1000 ms before the ROM data;
#   - the time on the line of every byte that has to wait for the one before
#     it: the program's bytes and the transceiver's answers (a question waits
#     for its answer), at 10 bits a byte;
#
# less the bytes that travel inside a mandated wait, which cost nothing more:
# the echo probe and the baud-change command (at 9600 bit/s, well inside the
# waits that follow them), in K the upload command and every wake string but
# the last (inside the 50 ms between them), every sync byte but the last, and
# every flash-writer block but the last (127 bytes take 33 ms of the 40), and
# the first length echo, which comes back while the second length byte goes
# out; in M the closing FD of every carrier that is answered, as the answer
# comes once the payload is in (every answer but the 0xAA that follows the
# start request's 0x02 at once). A new variant adds its waits and overlaps
# here.
import json

BYTE_S = 10 / 38400
PROBE_AND_BAUD_COMMAND = 4 + 13   # sent at 9600 bit/s
UPLOAD_COMMAND = 13
WAKE_STRING = 4
ECHO_WINDOW_S = 0.100


def _echo_window(d):
    # With an echoing cable the window ends when the probe is back: 4 bytes
    # out and 4 back at 9600 bit/s.
    return 8 * 10 / 9600 if d.get("echo") else ECHO_WINDOW_S


def _k_waits(d):
    wakes, syncs, blocks = d["wake_strings"], d["sync_bytes"], d["writer_blocks"]
    return (0.300 + _echo_window(d) + 0.200 + max(wakes - 1, 0) * 0.050 + max(syncs - 1, 0) * 0.050 +
            max(blocks - 1, 0) * 0.040 + 0.500)


def _k_overlapped_bytes(d):
    wakes, syncs, blocks = d["wake_strings"], d["sync_bytes"], d["writer_blocks"]
    n = PROBE_AND_BAUD_COMMAND
    if wakes >= 2: n += UPLOAD_COMMAND + (wakes - 1) * WAKE_STRING
    n += max(syncs - 1, 0)
    if blocks >= 2:
        last = d["writer_bytes"] - (blocks - 1) * d["writer_block_max"]
        n += d["writer_bytes"] - last
    return n + 1  # the first length echo


def _m_waits(d):
    return 0.100 + _echo_window(d) + 0.200 + 1.000


def _m_overlapped_bytes(d):
    return PROBE_AND_BAUD_COMMAND + max(d["reply_bytes"] - 1, 0)


MANDATED_WAITS = {"k": _k_waits, "m": _m_waits}
OVERLAPPED_BYTES = {"k": _k_overlapped_bytes, "m": _m_overlapped_bytes}


def line_seconds(d, v=None):
    """Time on the line of the bytes that wait for each other (v given), or of
    every byte the program sent (v None, the old measure)."""
    if v is None: return d["line_bytes"] * BYTE_S
    return (d["line_bytes"] + d["reply_bytes"] - OVERLAPPED_BYTES[v](d)) * BYTE_S


def waits(v, d):
    return MANDATED_WAITS[v](d)


def bound(v, d):
    """The line-time bound of radio-sim's verdict d of a unit of variant v."""
    return line_seconds(d, v) + waits(v, d)


def program_seconds(d):
    """The unit's time less what radio-sim's own late wake-ups added to it:
    under line-rate emulation it reports how far past due it wrote each
    answer ("answer_late_ms"); the program can only react after that."""
    late = d.get("answer_late_ms", -1)
    return d["seconds"] - (late / 1000 if late > 0 else 0)


def first_verdict(path):
    """radio-sim's first verdict in the file, or None."""
    with open(path) as f:
        lines = [l for l in f if l.startswith("{")]
    return json.loads(lines[0]) if lines else None
