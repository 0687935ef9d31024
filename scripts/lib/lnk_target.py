#!/usr/bin/env python3
"""Prints the target of a Windows shortcut (.lnk): the local path it starts,
then its working folder, one a line, so that the Windows install test starts
what a Start-menu entry starts and waits for that program itself.

    lnk_target.py FILE.lnk
"""
import struct
import sys


def read_lnk(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    unicode = bool(flags & 0x80)
    pos = 0x4C
    if flags & 0x01:  # a target ID list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & 0x02:  # link info: the local base path
        size, header, info_flags, _volume, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 0x01:
            if header >= 0x24:
                base_u = struct.unpack_from("<I", data, pos + 0x1C)[0]
                end = data.index(b"\0\0", pos + base_u)
                if (end - pos - base_u) % 2:
                    end += 1
                target = data[pos + base_u:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", pos + base)
                target = data[pos + base:end].decode("latin-1")
        pos += size
    # String data, in this order when present: name, relative path, working
    # folder, arguments, icon location.
    strings = {}
    for bit, key in ((0x04, "name"), (0x08, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if unicode:
                strings[key] = data[pos:pos + 2 * count].decode("utf-16-le")
                pos += 2 * count
            else:
                strings[key] = data[pos:pos + count].decode("latin-1")
                pos += count
    return target, strings.get("workdir", "")


def main():
    with open(sys.argv[1], "rb") as f:
        target, workdir = read_lnk(f.read())
    if not target:
        sys.exit("%s: no local target" % sys.argv[1])
    print(target)
    print(workdir)


if __name__ == "__main__":
    main()
