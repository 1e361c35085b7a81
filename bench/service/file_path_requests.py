#!/usr/bin/env python3
"""Times a file-path route at request rate: "/PelBigFileHash" (SHA-256) of a
small file (1 KiB) named by path, one request per new TLS connection (the C
client, tls_client), as pages send them. The service's home holds the six
document folders and its program folder links the build's dorv.so,
hwsnap.so and x86 as scripts/run lays it out; the settings list 1 and then
64 folders in [pagefolders], and the file lies in the last of them, so each
request passes the whole path guard: the open, the private places and the
page folders.

With --other-bin (another build's bin folder, say the tree before a
change), that build's service, with the same settings and file, is timed in
the same rounds, which alternate which service goes first; it prints each
one's rate and CPU time per request, and the median over the rounds of the
request rate this / other (goal at least 0.97) and the CPU time per request
other / this. A build that knows no [pagefolders] ignores the section and
reads the file all the same.

  bench/service/file_path_requests.py [--bin build/release/bin] [--other-bin DIR] [-n 2000] [--rounds 10]
      [--folders 1,64]
"""

import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "operations_sign"))
import sealhost_bench as sb  # noqa: E402
from detached_sign_requests import form, post  # noqa: E402

EXPECT = '"errorCode":"0"'


def run(bin_dir, other_bin, count, rounds, listed_count):
    """The rounds with `listed_count` folders listed."""
    listed_base = tempfile.TemporaryDirectory(prefix="sealhost-bench-listed-")
    listed = [os.path.join(listed_base.name, f"listed-{i:02}") for i in range(1, listed_count + 1)]
    for folder in listed:
        os.makedirs(folder)
    data = os.path.join(listed[-1], "small.bin")
    with open(data, "wb") as f:
        f.write(os.urandom(1024))
    request = post("/PelBigFileHash", form([("FilePathName", data), ("DigestArithmetic", "SHA256")]))
    services = []
    try:
        for each in [bin_dir] + ([other_bin] if other_bin else []):
            services.append(sb.Sealhost(each, page_folders=listed, as_run_lays_out=True))
        roots = [os.path.join(s.cert, "serverroot.pem") for s in services]
        for service, root in zip(services, roots):  # warm-up, and a check that the file is read
            sb.run_client(bin_dir, service.port, root, request, 20, EXPECT)
        per_round = max(1, count // rounds)
        seconds = []  # per round: the seconds of each service
        cpu = [0.0] * len(services)
        for r in range(rounds):
            timed = [0.0] * len(services)
            for i in (range(len(services)) if r % 2 == 0 else reversed(range(len(services)))):
                before = services[i].cpu_seconds()
                timed[i] = sb.run_client(bin_dir, services[i].port, roots[i], request, per_round, EXPECT)
                cpu[i] += services[i].cpu_seconds() - before
            seconds.append(timed)
        total = per_round * rounds
        print(f"{listed_count} folder{'s' if listed_count > 1 else ''} listed: {total} requests "
              f"/PelBigFileHash of a 1 KiB file by path, new TLS connection each, {rounds} alternating rounds, medians")
        for i, name in enumerate(["sealhost"] + (["other"] if other_bin else [])):
            each = statistics.median(s[i] for s in seconds) / per_round
            print(f"  {name + ':':9} {each * 1e3:.3f} ms ({1 / each:.0f} requests/s), "
                  f"server CPU {cpu[i] / total * 1e6:.0f} us/request")
        if other_bin:
            ratio = statistics.median(s[1] / s[0] for s in seconds)
            print(f"  request rate this / other: {ratio:.3f}{sb.goal_text(ratio, 0.97)}; server CPU per request "
                  f"other / this: {cpu[1] / cpu[0] if cpu[0] else float('nan'):.3f}", flush=True)
    finally:
        for service in services:
            service.stop()
        listed_base.cleanup()


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=2000, help="requests to each service, over all rounds")
        parser.add_argument("--rounds", type=int, default=10)
        parser.add_argument("--folders", default="1,64", help="the counts of listed folders to time")
        sb.other_bin_option(parser)
    args = sb.parse_args(options)
    for listed_count in (int(n) for n in args.folders.split(",")):
        run(os.path.abspath(args.bin), args.other_bin and os.path.abspath(args.other_bin), args.n, args.rounds,
            listed_count)


if __name__ == "__main__":
    main()
