#!/usr/bin/env python3
"""Re-encodes a DER CMS SignedData ContentInfo (a package or a certificate
bundle) in BER as a streaming encoder writes it, reading DER on standard
input and writing to standard output:

  ContentInfo, [0], SignedData, digestAlgorithms and their members,
  EncapsulatedContentInfo and its [0], the certificate set, signerInfos,
  each SignerInfo, its issuerAndSerialNumber and algorithms: indefinite
  lengths closed by end-of-contents;
  eContent and the signature: constructed OCTET STRINGs of indefinite
  length, in segments of --chunk bytes, every other segment nested once more;
  certificates and signed attributes: untouched (they are DER).

--attributes indefinite   the signed attributes' [0] of indefinite length
--attributes unsorted     (DER input and output) the first two signed
                          attributes swapped, or
--attributes long-length  the first one's value with a length of two octets
                          where one would do; the signature made again over
                          them as they stand with --key and --digest
                          (openssl dgst)
--nest N                  the value (see below) as one segment inside N
                          nested constructed OCTET STRINGs of indefinite
                          length, the outermost one counted: with the five
                          indefinite lengths around it, N + 5 are open at
                          its innermost one
--definite                with --nest: those OCTET STRINGs of definite length
--fault NAME              a malformed result: unterminated (last
                          end-of-contents missing), primitive-indefinite (the
                          value's first segment a primitive OCTET STRING of
                          indefinite length), too-deep (the value inside 40
                          nested indefinite OCTET STRINGs), past-end (the
                          value's first segment's length past the end),
                          stray-eoc (an end-of-contents among the SignedData
                          fields), eoc-length (an end-of-contents of length 1)

The value that --nest and the value faults shape is the eContent (inside
ContentInfo, [0], SignedData, EncapsulatedContentInfo and its [0]), or, in
a package without content, the first signer's signature (inside
ContentInfo, [0], SignedData, signerInfos and the SignerInfo).
"""
import argparse
import subprocess
import sys


def read(data, at):
    """(tag, contents, end) of the DER element at `at`."""
    tag = data[at]
    first = data[at + 1]
    at += 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise ValueError("element runs past the end")
    return tag, data[at:at + length], at + length


def children(contents):
    out, at = [], 0
    while at < len(contents):
        tag, inner, end = read(contents, at)
        out.append((tag, inner, contents[at:end]))
        at = end
    return out


def der(tag, contents):
    n = len(contents)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + contents


def indefinite(tag, contents):
    return bytes([tag, 0x80]) + contents + b"\x00\x00"


def segmented(value, chunk):
    pieces = [der(0x04, value[i:i + chunk]) for i in range(0, len(value), chunk)] or [der(0x04, b"")]
    return indefinite(0x24, b"".join(p if i % 2 == 0 else indefinite(0x24, p) for i, p in enumerate(pieces)))


def algorithm(whole):
    tag, contents, _ = read(whole, 0)
    return indefinite(tag, contents)


def shaped(value, args):
    """The OCTET STRING of `value` in the form --nest or a value fault
    asks for, else segmented."""
    if args.fault == "primitive-indefinite":
        return indefinite(0x24, indefinite(0x04, value))
    if args.fault == "too-deep":
        octets = segmented(value, args.chunk)
        for _ in range(40):
            octets = indefinite(0x24, octets)
        return octets
    if args.fault == "past-end":
        return indefinite(0x24, bytes([0x04, 0x82, 0x7F, 0xFF]) + value)
    if args.nest:
        octets = der(0x04, value)
        for _ in range(args.nest):
            octets = der(0x24, octets) if args.definite else indefinite(0x24, octets)
        return octets
    return segmented(value, args.chunk)


def signer_info(contents, args, shape_signature):
    out = b""
    for tag, inner, whole in children(contents):
        if tag == 0xA0:
            out += indefinite(tag, inner) if args.attributes == "indefinite" else whole
        elif tag == 0x04:
            out += shaped(inner, args) if shape_signature else segmented(inner, args.chunk)
        elif tag == 0x30:
            out += indefinite(tag, inner)
        else:
            out += whole
    return indefinite(0x30, out)


def content_info(inner, args):
    parts = children(inner)
    out = parts[0][2]
    if len(parts) > 1:
        (_, value, _), = children(parts[1][1])
        out += indefinite(0xA0, shaped(value, args))
    return indefinite(0x30, out)


def signed_data(contents, args):
    out = b""
    fields = children(contents)
    detached = len(children(fields[2][1])) == 1
    for i, (tag, inner, whole) in enumerate(fields):
        if i == 1:  # digestAlgorithms
            out += indefinite(tag, b"".join(algorithm(m[2]) for m in children(inner)))
        elif i == 2:
            out += content_info(inner, args)
        elif tag == 0xA0:
            out += indefinite(tag, inner)
        elif tag == 0x31:
            out += indefinite(tag, b"".join(signer_info(m[1], args, detached and n == 0)
                                            for n, m in enumerate(children(inner))))
        else:
            out += whole
        if i == 0 and args.fault == "stray-eoc":
            out += b"\x00\x00"
        if i == 0 and args.fault == "eoc-length":
            out += b"\x00\x01\x00"
    return indefinite(0x30, out)


def long_length(attribute):
    """The attribute with the length of its value's element in two length
    octets where one would do (DER wants the fewest)."""
    oid, values = children(attribute[1])
    (tag, inner, _), = children(values[1])
    value = bytes([tag, 0x81, len(inner)]) + inner
    body = oid[2] + der(0x31, value)
    return (0x30, body, der(0x30, body))


def resigned(package, args):
    """The DER package with its signed attributes no longer DER (the first
    two swapped, or one length longer than needed) and signed again as they
    then stand."""
    _, top, _ = read(package, 0)
    oid, explicit = children(top)
    (_, sd, _), = children(explicit[1])
    fields = children(sd)
    (_, signer, _), = children(fields[-1][1])
    parts = children(signer)
    at = next(i for i, p in enumerate(parts) if p[0] == 0xA0)
    attributes = children(parts[at][1])
    if args.attributes == "unsorted":
        attributes[0], attributes[1] = attributes[1], attributes[0]
    else:
        attributes[0] = long_length(attributes[0])
    body = b"".join(a[2] for a in attributes)
    signature = subprocess.run(["openssl", "dgst", "-" + args.digest, "-sign", args.key],
                               input=der(0x31, body), capture_output=True, check=True).stdout
    parts[at] = (0xA0, body, der(0xA0, body))
    parts[at + 2] = (0x04, signature, der(0x04, signature))
    signer_whole = der(0x30, b"".join(p[2] for p in parts))
    fields[-1] = (0x31, None, der(0x31, signer_whole))
    signed = der(0x30, b"".join(f[2] for f in fields))
    return der(0x30, oid[2] + der(0xA0, signed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chunk", type=int, default=4)
    parser.add_argument("--attributes", choices=["der", "indefinite", "unsorted", "long-length"], default="der")
    parser.add_argument("--key")
    parser.add_argument("--digest", default="sha256")
    parser.add_argument("--nest", type=int, default=0)
    parser.add_argument("--definite", action="store_true")
    parser.add_argument("--fault", choices=["unterminated", "primitive-indefinite", "too-deep", "past-end",
                                            "stray-eoc", "eoc-length"])
    args = parser.parse_args()
    package = sys.stdin.buffer.read()
    if args.attributes in ("unsorted", "long-length"):
        sys.stdout.buffer.write(resigned(package, args))
        return
    _, top, _ = read(package, 0)
    oid, explicit = children(top)
    (_, sd, _), = children(explicit[1])
    out = indefinite(0x30, oid[2] + indefinite(0xA0, signed_data(sd, args)))
    if args.fault == "unterminated":
        out = out[:-2]
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
