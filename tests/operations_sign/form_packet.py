#!/usr/bin/env python3
"""Builds a form packet from its published layout, independently of the
service: every length and total is eight decimal digits.
  items block: T1, then per item: length, bytes          (T1 = sum of n + 8)
  pairs block: T2, then per pair: k+v+8, k, key, value   (T2 = sum of k+v+16)
An absent block is "00000000"; with neither block the packet is empty.
Arguments, in order: --item HEX (a value's bytes in hex) and --file PATH (a
pair: the file's name after the last "/" and its content) or --pair NAME PATH
(a pair with the name given). The packet goes to standard output."""
import os
import sys


def field(n):
    if n > 99999999:
        sys.exit("length beyond eight digits")
    return b"%08d" % n


def main(argv):
    items, pairs = [], []
    i = 0
    while i < len(argv):
        if argv[i] == "--item":
            items.append(bytes.fromhex(argv[i + 1]))
            i += 2
        elif argv[i] == "--file":
            with open(argv[i + 1], "rb") as f:
                pairs.append((os.fsencode(os.path.basename(argv[i + 1])), f.read()))
            i += 2
        elif argv[i] == "--pair":
            with open(argv[i + 2], "rb") as f:
                pairs.append((os.fsencode(argv[i + 1]), f.read()))
            i += 3
        else:
            sys.exit("unknown argument " + argv[i])
    out = b""
    if items or pairs:
        out += field(sum(len(v) + 8 for v in items)) if items else b""
        out += b"".join(field(len(v)) + v for v in items)
        out += field(0) if not items else b""
        total = sum(len(k) + len(v) + 16 for k, v in pairs)
        out += field(total) if pairs else field(0)
        out += b"".join(field(len(k) + len(v) + 8) + field(len(k)) + k + v for k, v in pairs)
    sys.stdout.buffer.write(out)


main(sys.argv[1:])
