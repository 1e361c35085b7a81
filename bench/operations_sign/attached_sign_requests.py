#!/usr/bin/env python3
"""Times "/PelAttachedSign" ("PortGrade" 2, RSA 2048, SHA-256) of a large text
(100 MiB by default), sent over TLS and answered with the Base64 of the
gzip-compressed package, beside `openssl cms -sign -nodetach` of the same
bytes from a file in the page cache (which compresses nothing), in
alternating rounds of one run (which side goes first alternates too). Two contents: random letters and digits (sent
as they are) and random binary bytes, which compress worst (sent
percent-encoded twice, five times the size on the wire, so at most 59 MiB of
them fit in the service's 300 MiB request limit). Prints the median of the
ratio openssl time / service time for each (goal: at least 0.35).

  bench/operations_sign/attached_sign_requests.py [--bin build/release/bin] [--size-mib 100] [--rounds 5]
"""

import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
sys.path.insert(0, HERE)
import sealhost_bench as sb  # noqa: E402
from big_value_memory import random_text  # noqa: E402
from detached_sign_requests import form, post, start_with_listed_signer  # noqa: E402

GOAL = 0.35
REQUEST_LIMIT = 300 << 20


def quoted_twice_binary(data):
    """Every byte as "%25XX": the form of binary bytes encoded twice."""
    count = len(data)
    hexed = data.hex().upper().encode()
    out = bytearray(5 * count)
    out[0::5] = b"%" * count
    out[1::5] = b"2" * count
    out[2::5] = b"5" * count
    out[3::5] = hexed[0::2]
    out[4::5] = hexed[1::2]
    return bytes(out)


def main():
    def options(parser):
        parser.add_argument("--size-mib", type=int, default=100, help="size of the text")
        parser.add_argument("--rounds", type=int, default=5, help="alternating rounds for each content")
    args = sb.parse_args(options)
    service, ask = start_with_listed_signer(os.path.abspath(args.bin))
    try:
        key = os.path.join(service.tmp.name, "signer.key")
        cert = os.path.join(service.tmp.name, "signer.pem")
        content = os.path.join(service.tmp.name, "content.bin")
        size = args.size_mib << 20
        head = form([("PortGrade", "2"), ("CertIndex", "0"), ("DigestArithmetic", "SHA256")]) + b"&PlainText="
        letters = random_text(size)
        binary = os.urandom(min(size, (REQUEST_LIMIT - (1 << 20)) // 5))
        print(f"/PelAttachedSign beside openssl cms -sign -nodetach; {args.rounds} alternating rounds, median ratio")
        for name, data, on_wire in (("letters", letters, letters), ("binary", binary, quoted_twice_binary(binary))):
            request = post("/PelAttachedSign", head + on_wire)
            with open(content, "wb") as f:
                f.write(data)

            def ours():
                answer = ask(request)
                if b'"errorCode":"0"' not in answer or b'"signedData":"H4sI' not in answer:
                    raise RuntimeError(f"unexpected answer: {answer[:300]!r}")

            def theirs():
                subprocess.run(["openssl", "cms", "-sign", "-nodetach", "-binary", "-noattr", "-md", "sha256",
                                "-signer", cert, "-inkey", key, "-in", content, "-outform", "DER",
                                "-out", os.devnull], check=True)

            rounds = sb.alternating_rounds([ours, theirs], args.rounds)
            ratio = statistics.median(t / o for o, t in rounds)
            print(f"  {name:8} {len(data) / (1 << 20):5.1f} MiB: service {statistics.median(o for o, _ in rounds):7.3f} s, "
                  f"openssl cms {statistics.median(t for _, t in rounds):7.3f} s: ratio {ratio:.3f} (goal at least {GOAL}) "
                  f"{'met' if ratio >= GOAL else 'MISSED'}")
        os.remove(content)
    finally:
        service.stop()


if __name__ == "__main__":
    main()
