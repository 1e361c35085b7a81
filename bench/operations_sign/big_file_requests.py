#!/usr/bin/env python3
"""Times "/PelBigFileHash" of one large file (1 GiB by default, in the page
cache) beside `openssl dgst` on the same file (SHA-256 and SM3; goal: the
ratio openssl time / service time at least 0.95), and "/PelBigFileDetachedSign"
(RSA 2048, SHA-256) beside `openssl cms -sign -binary` (goal at least 0.9), in
one run, in rounds that alternate between the two (and which goes first),
printing the median times and the median of the rounds' ratios. Prints the service's peak memory
(VmHWM), which stays under 64 MiB whatever the file's size.

  bench/operations_sign/big_file_requests.py [--bin build/release/bin] [--size-mib 1024] [--rounds 5]
"""

import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
sys.path.insert(0, HERE)
import sealhost_bench as sb  # noqa: E402
from detached_sign_requests import form, post, start_with_listed_signer  # noqa: E402


def compare(rounds, ours, theirs):
    """Median seconds of `ours` and `theirs` and the median ratio theirs / ours
    over alternating rounds."""
    timed = sb.alternating_rounds([ours, theirs], rounds)
    return (statistics.median(o for o, _ in timed), statistics.median(t for _, t in timed),
            statistics.median(t / o for o, t in timed))


def main():
    def options(parser):
        parser.add_argument("--size-mib", type=int, default=1024, help="size of the file")
        parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of each comparison")
    args = sb.parse_args(options)
    service, send = start_with_listed_signer(os.path.abspath(args.bin))
    try:
        data = os.path.join(service.tmp.name, "big.bin")
        subprocess.run(f"head -c {args.size_mib}M /dev/urandom > {data} && cat {data} > /dev/null", shell=True,
                       check=True)
        ask = lambda body_path, fields: send(post(body_path, form(fields)))

        def hash_request(name):
            answer = ask("/PelBigFileHash", [("FilePathName", data), ("DigestArithmetic", name)])
            if b'"errorCode":"0"' not in answer:
                raise RuntimeError(f"unexpected answer: {answer[:300]!r}")

        def sign_request():
            answer = ask("/PelBigFileDetachedSign", [("FilePathName", data), ("CertIndex", "0"),
                                                     ("DigestArithmetic", "2.16.840.1.101.3.4.2.1")])
            if b'"errorCode":"0"' not in answer:
                raise RuntimeError(f"unexpected answer: {answer[:300]!r}")

        run = lambda *command: subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        key = os.path.join(service.tmp.name, "signer.key")
        cert = os.path.join(service.tmp.name, "signer.pem")
        print(f"file: {args.size_mib} MiB in the page cache; {args.rounds} alternating rounds, medians")
        for name, openssl in (("SHA256", "-sha256"), ("SM3", "-sm3")):
            ours, theirs, ratio = compare(args.rounds, lambda: hash_request(name),
                                          lambda: run("openssl", "dgst", openssl, data))
            print(f"/PelBigFileHash {name:6}: {ours:7.3f} s; openssl dgst {openssl}: {theirs:7.3f} s; "
                  f"ratio {ratio:.3f}{sb.goal_text(ratio, 0.95)}")
        ours, theirs, ratio = compare(args.rounds, sign_request,
                                      lambda: run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256",
                                                  "-signer", cert, "-inkey", key, "-in", data, "-outform", "DER",
                                                  "-out", os.devnull))
        print(f"/PelBigFileDetachedSign SHA256: {ours:7.3f} s; openssl cms -sign -binary: {theirs:7.3f} s; "
              f"ratio {ratio:.3f}{sb.goal_text(ratio, 0.9)}")
        peak = service.peak_kib()
        print(f"sealhost peak memory (VmHWM): {peak / 1024:.1f} MiB (goal under 64 MiB)")
    finally:
        service.stop()


if __name__ == "__main__":
    main()
