#!/usr/bin/env python3
"""Times "/PelBigFileHash" of one large file (1 GiB of random bytes by
default, in the page cache) beside `openssl dgst` on the same file (SHA-256
and SM3; goal: the ratio openssl time / service time at least 0.95), and
"/PelBigFileDetachedSign" (RSA 2048, SHA-256) beside `openssl cms -sign
-binary` (goal at least 0.9), in one run, in rounds that alternate between
the two (and which goes first), printing the median times and the median of
the rounds' ratios. Prints the service's peak memory (VmHWM), which stays
under 64 MiB whatever the file's size.

The file lies in the service home's download folder, which pages may read,
and that folder is listed in the settings' [pagefolders] too. With --other-bin
(another build's bin folder, say the tree before a change), that build's
service, its settings listing the same folder, is timed in the same
alternating rounds, and the medians of the ratios other / this of the time
and of the service's CPU time are printed.

  bench/operations_sign/big_file_requests.py [--bin build/release/bin] [--other-bin DIR] [--size-mib 1024]
      [--rounds 5] [--no-sign]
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


def checked(send, request):
    """A step that sends `request` and checks that it succeeded."""
    def step():
        answer = send(request)
        if b'"errorCode":"0"' not in answer:
            raise RuntimeError(f"unexpected answer: {answer[:300]!r}")
    return step


def compare(rounds, services, request, theirs):
    """Times `request` on each service (this one first) and `theirs` in
    alternating rounds; returns the line of figures, openssl's ratio against
    this service, and the other build's line (empty without one)."""
    cpu = [[] for _ in services]

    def ours(i):
        service, send = services[i]
        step = checked(send, request)

        def timed():
            before = service.cpu_seconds()
            step()
            cpu[i].append(service.cpu_seconds() - before)
        return timed

    timed = sb.alternating_rounds([ours(i) for i in range(len(services))] + [theirs], rounds)
    this = statistics.median(r[0] for r in timed)
    peer = statistics.median(r[-1] for r in timed)
    ratio = statistics.median(r[-1] / r[0] for r in timed)
    other = sb.builds_text([r[0] for r in timed], [r[1] for r in timed], cpu[0], cpu[1]) if len(services) > 1 else ""
    return this, peer, ratio, other


def main():
    def options(parser):
        parser.add_argument("--size-mib", type=int, default=1024, help="size of the file")
        parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of each comparison")
        parser.add_argument("--no-sign", action="store_true", help="the hash route alone")
        sb.other_bin_option(parser)
    args = sb.parse_args(options)
    services = [start_with_listed_signer(os.path.abspath(args.bin), page_folders=[sb.OWN_DOWNLOADS])]
    try:
        service = services[0][0]
        data = os.path.join(service.downloads, "big.bin")
        if args.other_bin:
            services.append(start_with_listed_signer(os.path.abspath(args.other_bin),
                                                     page_folders=[sb.OWN_DOWNLOADS, service.downloads]))
        subprocess.run(f"head -c {args.size_mib}M /dev/urandom > {data} && cat {data} > /dev/null", shell=True,
                       check=True)

        def report(line, other):
            print(line + (f"\n    {other}" if other else ""), flush=True)

        run = lambda *command: lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        key = os.path.join(service.tmp.name, "signer.key")
        cert = os.path.join(service.tmp.name, "signer.pem")
        print(f"file: {args.size_mib} MiB of random bytes in the page cache; {args.rounds} alternating rounds, "
              f"medians{'; with another build' if args.other_bin else ''}")
        for name, openssl in (("SHA256", "-sha256"), ("SM3", "-sm3")):
            request = post("/PelBigFileHash", form([("FilePathName", data), ("DigestArithmetic", name)]))
            ours, theirs, ratio, other = compare(args.rounds, services, request, run("openssl", "dgst", openssl, data))
            report(f"/PelBigFileHash {name:6}: {ours:7.3f} s; openssl dgst {openssl}: {theirs:7.3f} s; "
                   f"ratio {ratio:.3f}{sb.goal_text(ratio, 0.95)}", other)
        if not args.no_sign:
            request = post("/PelBigFileDetachedSign", form([("FilePathName", data), ("CertIndex", "0"),
                                                            ("DigestArithmetic", "2.16.840.1.101.3.4.2.1")]))
            ours, theirs, ratio, other = compare(
                args.rounds, services, request,
                run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-signer", cert, "-inkey", key,
                    "-in", data, "-outform", "DER", "-out", os.devnull))
            report(f"/PelBigFileDetachedSign SHA256: {ours:7.3f} s; openssl cms -sign -binary: {theirs:7.3f} s; "
                   f"ratio {ratio:.3f}{sb.goal_text(ratio, 0.9)}", other)
        for i, (each, _) in enumerate(services):
            print(f"{'sealhost' if i == 0 else 'other build'} peak memory (VmHWM): {each.peak_kib() / 1024:.1f} MiB "
                  "(goal under 64 MiB)")
    finally:
        for each, _ in services:
            each.stop()


if __name__ == "__main__":
    main()
