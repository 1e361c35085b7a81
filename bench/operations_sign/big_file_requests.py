#!/usr/bin/env python3
"""Times "/PelBigFileHash" of one large file (1 GiB by default, in the page
cache) beside `openssl dgst` on the same file (SHA-256 and SM3; goal: the
ratio openssl time / service time at least 0.95), and "/PelBigFileDetachedSign"
(RSA 2048, SHA-256) beside `openssl cms -sign -binary` (goal at least 0.9), in
one run, best of a few rounds each. Prints the service's peak memory
(VmHWM), which stays under 64 MiB whatever the file's size.

  bench/operations_sign/big_file_requests.py [--bin build/release/bin] [--size-mib 1024] [--rounds 3]
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
sys.path.insert(0, HERE)
import sealhost_bench as sb  # noqa: E402
from detached_sign_requests import form, post, start_with_listed_signer  # noqa: E402


def best_of(rounds, step):
    best = None
    for _ in range(rounds):
        begin = time.perf_counter()
        step()
        elapsed = time.perf_counter() - begin
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    def options(parser):
        parser.add_argument("--size-mib", type=int, default=1024, help="size of the file")
        parser.add_argument("--rounds", type=int, default=3, help="rounds of each timing (best counts)")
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
        print(f"file: {args.size_mib} MiB in the page cache; best of {args.rounds}")
        for name, openssl in (("SHA256", "-sha256"), ("SM3", "-sm3")):
            ours = best_of(args.rounds, lambda: hash_request(name))
            theirs = best_of(args.rounds, lambda: run("openssl", "dgst", openssl, data))
            print(f"/PelBigFileHash {name:6}: {ours:7.3f} s; openssl dgst {openssl}: {theirs:7.3f} s; "
                  f"ratio {theirs / ours:.3f} (goal at least 0.95)")
        ours = best_of(args.rounds, sign_request)
        theirs = best_of(args.rounds, lambda: run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256",
                                                  "-signer", cert, "-inkey", key, "-in", data, "-outform", "DER",
                                                  "-out", os.devnull))
        print(f"/PelBigFileDetachedSign SHA256: {ours:7.3f} s; openssl cms -sign -binary: {theirs:7.3f} s; "
              f"ratio {theirs / ours:.3f} (goal at least 0.9)")
        peak = service.peak_kib()
        print(f"sealhost peak memory (VmHWM): {peak / 1024:.1f} MiB (goal under 64 MiB)")
    finally:
        service.stop()


if __name__ == "__main__":
    main()
