#!/usr/bin/env python3
""""/PelBase64Decode" of a 100 MiB body whose Base64 decodes to random bytes
(most of which answer as "%25XY") or to zero bytes, against a "/PortRight"
POST of the very same body, both sent by curl (a new TLS connection each,
the answer read to its end) in rounds that alternate between the two (and
which goes first). Prints the median time of each and the median of the
rounds' ratios against the goal (the decode at most 5 x the "/PortRight"
POST), and checks that every answer has the size the decoded bytes give.
Then the service's peak memory (VmHWM, a fresh service each) against the
body for each content, against the goal of at most 3 x the body.

  bench/service/decode_post.py [--bin build/release/bin] [--mib 100] [--rounds 5]
"""

import base64
import os
import random
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sealhost_bench as sb  # noqa: E402

TIME_GOAL = 5.0
MEMORY_GOAL = 3.0
UNRESERVED = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~!*'()")


def decoded_bytes(content, body_size):
    """The bytes whose URL-safe Base64 makes a body of about `body_size`."""
    size = (body_size - 20) // 4 * 3
    return bytes(size) if content == "zero" else random.Random(7).randbytes(size)


def answer_size(data):
    """The size of the answer body "/PelBase64Decode" gives for `data`."""
    escaped = len(data) - sum(data.count(bytes([b])) for b in UNRESERVED)
    return len('[{"TextData":"') + len(data) + 4 * escaped + len('","errorCode":"0"}]')


def curl(port, root, path, body_file=None):
    """Seconds curl takes to send the body (a GET without one) and read the
    answer, and the answer's size."""
    post = ["-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@" + body_file] if body_file else []
    done = subprocess.run(["curl", "-sS", "--max-time", "300", "--cacert", root, "-o", "/dev/null", *post,
                           "-w", "%{time_total} %{size_download}", f"https://127.0.0.1:{port}{path}"],
                          check=True, capture_output=True, text=True)
    seconds, size = done.stdout.split()
    return float(seconds), int(size)


def main():
    args = sb.parse_args(sb.body_options)
    bin_dir = os.path.abspath(args.bin)
    body_size = args.mib << 20
    with tempfile.TemporaryDirectory(prefix="sealhost-bench-decode-") as scratch:
        bodies = {}
        for content in ("random", "zero"):
            data = decoded_bytes(content, body_size)
            body_file = os.path.join(scratch, content)
            with open(body_file, "wb") as f:
                f.write(b"PlainText=" + base64.urlsafe_b64encode(data).replace(b"=", b"%253D"))
            bodies[content] = (body_file, answer_size(data))

        service = sb.Sealhost(bin_dir)
        try:
            root = os.path.join(service.cert, "serverroot.pem")
            for content, (body_file, expected) in bodies.items():
                for path in ("/PortRight", "/PelBase64Decode"):
                    curl(service.port, root, path, body_file)  # warm-up
                rounds = []
                for r in range(max(1, args.rounds)):
                    order = ("/PelBase64Decode", "/PortRight") if r % 2 == 0 else ("/PortRight", "/PelBase64Decode")
                    seconds = {}
                    for path in order:
                        seconds[path], size = curl(service.port, root, path, body_file)
                        if path == "/PelBase64Decode" and size != expected:
                            raise RuntimeError(f"answer of {size} bytes, {expected} expected")
                    rounds.append(seconds)
                decode = statistics.median(r["/PelBase64Decode"] for r in rounds)
                port_right = statistics.median(r["/PortRight"] for r in rounds)
                ratio = statistics.median(r["/PelBase64Decode"] / r["/PortRight"] for r in rounds)
                print(f"POST {args.mib} MiB {content:6s} /PelBase64Decode {decode:6.2f} s "
                      f"({expected / 1048576:.0f} MiB answer), /PortRight {port_right:6.2f} s, "
                      f"median ratio {ratio:.2f}{sb.goal_text(ratio, TIME_GOAL, at_least=False)}", flush=True)
        finally:
            service.stop()

        for content, (body_file, _) in bodies.items():
            def send(port, root):
                curl(port, root, "/PelBase64Decode", body_file)
            times, peak, before = sb.peak_against_body(bin_dir, send, os.path.getsize(body_file))
            print(f"peak memory /PelBase64Decode {content:6s} {times:5.2f} x the body "
                  f"({peak} KiB, {before} KiB before){sb.goal_text(times, MEMORY_GOAL, at_least=False)}", flush=True)


if __name__ == "__main__":
    main()
