#!/usr/bin/env python3
"""The service's peak memory (VmHWM) for "/PelAttachedVerify" of a gzip bomb:
a package of about 1 MB that inflates to just under the inflation limit
(1 GiB by default: --mib 1023 of zero bytes), under "PortGrade" 1 and 2, a
fresh service each. The package is inflated once and held once: goal, a
peak below 1.3 GiB (the answer is a refusal). Also prints how long the
request took.

  bench/operations_sign/gzip_bomb_memory.py [--bin build/release/bin] [--mib 1023]
"""

import base64
import os
import sys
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


def main():
    def options(parser):
        parser.add_argument("--mib", type=int, default=1023, help="inflated size of the bomb")
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    package = base64.urlsafe_b64encode(bomb(args.mib << 20))
    for grade in ("1", "2"):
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
            met = "met" if peak / 1024 < GOAL_MIB else "MISSED"
            print(f"peak memory /PelAttachedVerify {grade} of a {len(request) / 1e6:.1f} MB request inflating to "
                  f"{args.mib} MiB: {peak >> 10} MiB (goal < {GOAL_MIB:.0f} MiB: {met}; {before >> 10} MiB before; "
                  f"errorCode {answer.get('errorCode')}; {seconds:.1f} s)", flush=True)
        finally:
            service.stop()


if __name__ == "__main__":
    main()
