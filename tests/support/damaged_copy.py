#!/usr/bin/env python3
# A copy of a program with one byte of its built-in ROM image changed, as a
# damaged program file would be: the tests of the firmware's identity check
# run it.
#   damaged_copy.py <program> <copy> <the image's generated source>
# The generated source holds the image's stored bytes as a string literal;
# 64 of them are looked up in the program, which must hold them once.
import re
import sys

program_path, copy_path, source_path = sys.argv[1:4]
text = open(source_path).read()
literal = text[text.index('_bytes['):]
body = ''.join(re.findall(r'"((?:[^"\\]|\\.)*)"', literal))
stored = bytes(int(p[1:], 8) if p.startswith('\\') else ord(p) for p in re.findall(r'\\[0-7]{3}|[^\\]', body))
program = bytearray(open(program_path, 'rb').read())
piece = stored[4096:4160]
at = program.find(piece)
if at < 0 or program.find(piece, at + 1) >= 0:
    sys.exit('the stored image is not in %s once' % program_path)
program[at + 10] ^= 0x01
open(copy_path, 'wb').write(program)
