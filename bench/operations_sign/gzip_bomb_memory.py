#!/usr/bin/env python3
"""The service's peak memory (VmHWM) for "/PelAttachedVerify" of gzip bombs,
under "PortGrade" 1 and 2, a fresh service each:
- zero bytes: about 1 MB inflating to just under the inflation limit (1 GiB
  by default: --mib 1023); the package is inflated once and held once: goal,
  a peak below 1.3 GiB (the answer is a refusal);
- a package that `openssl cms -sign` makes of --signed-mib MiB of zero bytes
  (256 by default) with a self-signed certificate, gzip-compressed: the
  service reads it whole and refuses its signer; goal, a peak below 1.3 x the
  inflated package beyond what the service held before.
Also prints how long each request took.

  bench/operations_sign/gzip_bomb_memory.py [--bin build/release/bin] [--mib 1023] [--signed-mib 256]
"""

import base64
import os
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
sys.path.insert(0, HERE)
import sealhost_bench as sb  # noqa: E402
from big_value_memory import ask, form, post  # noqa: E402

GOAL_MIB = 1.3 * 1024


def bomb(size):
    """gzip of `size` zero bytes, made a MiB at a time."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    parts = []
    left = size
    while left > 0:
        step = min(left, len(zeros))
        parts.append(packer.compress(zeros[:step]))
        left -= step
    parts.append(packer.flush())
    return b"".join(parts)


def signed_bomb(size):
    """gzip of the attached package `openssl cms -sign` makes of `size` zero
    bytes, signed with a new self-signed RSA certificate; and its inflated size."""
    with tempfile.TemporaryDirectory(prefix="sealhost-bench-bomb-") as folder:
        run = lambda command: subprocess.run(command, shell=True, check=True, capture_output=True, cwd=folder)
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=bomb")
        run(f"head -c {size} /dev/zero > content")
        run("openssl cms -sign -nodetach -binary -noattr -md sha256 -outform DER -in content -signer cert.pem "
            "-inkey key.pem -out package.der && rm content")
        inflated = os.path.getsize(os.path.join(folder, "package.der"))
        return run("gzip -c -n package.der").stdout, inflated


def measure(bin_dir, what, package, grade, goal):
    """One request on a fresh service; prints its peak memory against `goal(before)` (KiB)."""
    request = post("/PelAttachedVerify", form([("PortGrade", grade), ("signedMsg", package)]))
    service = sb.Sealhost(bin_dir)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        sb.run_client(bin_dir, service.port, root, post("/GetVersion", b""), 1)
        before = service.rss_kib()
        begin = time.perf_counter()
        answer = ask(service, request)
        seconds = time.perf_counter() - begin
        peak = service.peak_kib()
        limit = int(goal(before))
        met = "met" if peak < limit else "MISSED"
        print(f"peak memory /PelAttachedVerify {grade} of {what} ({len(request) / 1e6:.1f} MB request): "
              f"{peak >> 10} MiB (goal < {limit >> 10} MiB: {met}; {before >> 10} MiB before; "
              f"errorCode {answer.get('errorCode')}; {seconds:.1f} s)", flush=True)
    finally:
        service.stop()


def main():
    def options(parser):
        parser.add_argument("--mib", type=int, default=1023, help="inflated size of the bomb of zero bytes")
        parser.add_argument("--signed-mib", type=int, default=256, help="content size of the signed bomb")
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    zeros = base64.urlsafe_b64encode(bomb(args.mib << 20))
    for grade in ("1", "2"):
        measure(bin_dir, f"zero bytes inflating to {args.mib} MiB", zeros, grade, lambda before: GOAL_MIB * 1024)
    packed, inflated = signed_bomb(args.signed_mib << 20)
    signed = base64.urlsafe_b64encode(packed)
    for grade in ("1", "2"):
        measure(bin_dir, f"a signed package inflating to {inflated >> 20} MiB", signed, grade,
                lambda before: before + 1.3 * inflated / 1024)


if __name__ == "__main__":
    main()
