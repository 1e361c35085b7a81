#!/usr/bin/env python3
"""The service's peak memory (VmHWM) for gzip bombs on every route that
inflates a gzip package, a fresh service (default inflation limit, 1 GiB)
for each request:
- zero bytes: 2 GiB as gzip writes it (refused past the limit), the same with
  a trailer claiming 3/4 of the limit, and 900 MiB with a trailer claiming 10
  bytes (inflated, and refused as no package); goal, a peak below 1.3 GiB;
- packages that `openssl cms -sign` makes of --signed-mib MiB of zero bytes
  (896 by default) with a self-signed certificate, DER and streamed BER,
  gzip-compressed: the service reads each whole and refuses its signer;
  goal, a peak below 1.3 x the inflated package beyond what the service held
  before.
Beside each zero-byte bomb, the peak of a peer: zlib's inflate into a
growing buffer (Python's zlib.decompressobj), stopped at the limit, in a
child process; and the ratio of the service's peak growth to the peer's.
Also prints how long each request took.

  bench/operations_sign/gzip_bomb_memory.py [--bin build/release/bin] [--signed-mib 896] [--only TEXT]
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

MIB = 1 << 20
LIMIT = 1024 * MIB
GOAL_KIB = 1.3 * LIMIT / 1024

PEER = r"""
import resource, sys, zlib
data = open(sys.argv[1], "rb").read()
limit = int(sys.argv[2])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    zlib.decompressobj(31).decompress(data, limit + 1)
except zlib.error:  # zlib checks the trailer's size too
    pass
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def bomb(size, claimed=None):
    """gzip of `size` zero bytes, made a MiB at a time; its trailer's size
    field set to `claimed` when given."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(MIB)
    parts = []
    left = size
    while left > 0:
        step = min(left, len(zeros))
        parts.append(packer.compress(zeros[:step]))
        left -= step
    parts.append(packer.flush())
    packed = b"".join(parts)
    if claimed is not None:
        packed = packed[:-4] + (claimed & 0xFFFFFFFF).to_bytes(4, "little")
    return packed


def signed_bombs(size):
    """gzip of the attached packages `openssl cms -sign` makes of `size` zero
    bytes (DER, and streamed BER), signed with a new self-signed RSA
    certificate; (name, gzip, inflated size) each."""
    with tempfile.TemporaryDirectory(prefix="sealhost-bench-bomb-") as folder:
        run = lambda command: subprocess.run(command, shell=True, check=True, capture_output=True, cwd=folder)
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=bomb")
        run(f"head -c {size} /dev/zero > content")
        made = []
        for name, options in (("DER", "-outform DER"), ("streamed BER", "-outform DER -stream")):
            run(f"openssl cms -sign -nodetach -binary -noattr -md sha256 {options} -in content -signer cert.pem "
                "-inkey key.pem -out package.der")
            inflated = os.path.getsize(os.path.join(folder, "package.der"))
            made.append((name, run("gzip -c -n package.der").stdout, inflated))
        return made


def peer_peak_kib(packed):
    """The peak growth (KiB) of zlib's inflate into a growing buffer, stopped
    at the limit, in a child process."""
    with tempfile.NamedTemporaryFile(prefix="sealhost-bench-bomb-") as f:
        f.write(packed)
        f.flush()
        done = subprocess.run([sys.executable, "-c", PEER, f.name, str(LIMIT)], check=True, capture_output=True,
                              text=True)
    return int(done.stdout)


SIGNED_FILE = object()  # a route's FilePathName: the file in the fresh service's download folder


def routes():
    digest = base64.urlsafe_b64encode(bytes(32))
    return [
        ("attached, grade 1", "/PelAttachedVerify", [("PortGrade", "1")], "signedMsg"),
        ("attached, grade 2", "/PelAttachedVerify", [("PortGrade", "2")], "signedMsg"),
        ("detached, grade 1", "/PelDetachedVerify", [("PortGrade", "1"), ("PlainText", "text")], "signedMsg"),
        ("detached, grade 2", "/PelDetachedVerify", [("PortGrade", "2"), ("PlainText", "text")], "signedMsg"),
        ("form file", "/PelFormFileVerify", [("PortGrade", "2")], "signedMsg"),
        ("big file", "/PelBigFileDetachedVerify", [("FilePathName", SIGNED_FILE)], "signedMsg"),
        ("hash", "/PelVerifyHash", [("PlainText", digest)], "signedMsg"),
        ("token attached", "/PelSkfAttachedVerify", [], "signedMsg"),
        ("token detached", "/PelSkfDetachedVerify", [("PlainText", "text")], "SignedMsg"),
        ("token hash", "/PelSKFSM2VerifyHash", [("HashValue", digest)], "signedMsg"),
    ]


def measure(bin_dir, route, what, package):
    """One request on a fresh service: (peak KiB, KiB before, errorCode, seconds)."""
    name, path, params, field = route
    service = sb.Sealhost(bin_dir)
    try:
        signed = os.path.join(service.downloads, "file")
        with open(signed, "w") as f:
            f.write("the signed file")
        params = [(k, signed if v is SIGNED_FILE else v) for k, v in params]
        request = post(path, form(params + [(field, package)]))
        root = os.path.join(service.cert, "serverroot.pem")
        sb.run_client(bin_dir, service.port, root, post("/GetVersion", b""), 1)
        before = service.rss_kib()
        begin = time.perf_counter()
        answer = ask(service, request)
        seconds = time.perf_counter() - begin
        return service.peak_kib(), before, answer.get("errorCode"), seconds
    finally:
        service.stop()


def main():
    def options(parser):
        parser.add_argument("--signed-mib", type=int, default=896, help="content size of the signed packages")
        parser.add_argument("--only", default="", help="only the routes whose name holds this text")
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    missed = 0
    chosen = [r for r in routes() if args.only in r[0]]
    bombs = [("2 GiB of zero bytes", bomb(2048 * MIB)),
             ("2 GiB of zero bytes, trailer claiming 768 MiB", bomb(2048 * MIB, LIMIT * 3 // 4)),
             ("900 MiB of zero bytes, trailer claiming 10 bytes", bomb(900 * MIB, 10))]
    for what, packed in bombs:
        peer = peer_peak_kib(packed)
        print(f"{what} ({len(packed) / 1e6:.1f} MB): zlib into a growing buffer peaks {peer >> 10} MiB more",
              flush=True)
        wire = base64.urlsafe_b64encode(packed)
        for route in chosen:
            peak, before, code, seconds = measure(bin_dir, route, what, wire)
            met = peak < GOAL_KIB
            missed += not met
            print(f"  {route[0]:<18} peak {peak >> 10:5} MiB (goal < {int(GOAL_KIB) >> 10} MiB: "
                  f"{'met' if met else 'MISSED'}; {before >> 10} MiB before; {(peak - before) / peer:.2f} x "
                  f"zlib's growth; errorCode {code}; {seconds:.1f} s)", flush=True)
    signed_routes = [r for r in chosen if r[0] in ("attached, grade 1", "attached, grade 2", "detached, grade 1",
                                                   "detached, grade 2", "token attached")]
    for name, packed, inflated in signed_bombs(args.signed_mib * MIB) if signed_routes else []:
        print(f"signed {name} package inflating to {inflated >> 20} MiB ({len(packed) / 1e6:.1f} MB)", flush=True)
        wire = base64.urlsafe_b64encode(packed)
        for route in signed_routes:
            peak, before, code, seconds = measure(bin_dir, route, name, wire)
            goal = before + 1.3 * inflated / 1024
            met = peak < goal
            missed += not met
            print(f"  {route[0]:<18} peak {peak >> 10:5} MiB (goal < {int(goal) >> 10} MiB: "
                  f"{'met' if met else 'MISSED'}; {before >> 10} MiB before; errorCode {code}; {seconds:.1f} s)",
                  flush=True)
    print(f"{missed} goal(s) missed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
