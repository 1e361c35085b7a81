#!/usr/bin/env python3
"""POST bodies of 1 MiB and 100 MiB to "/PortRight", "/PelHashAndBase64Encode"
(SHA256) and "/PelBase64Encode" of sealhost, each on a new TLS connection, and
the same bodies to nginx (one worker, TLS 1.2 and 1.3, reading and discarding
the body), in one run, both with the same C client (tls_client), in rounds
that alternate between the two servers (and which goes first); prints the
median throughput of both and the median of the rounds' ratios, against its
goal where one is set ("/PelBase64Encode" of 100 MiB: at least 0.5 x nginx).
Each body's value is letters, random bytes or zero bytes (percent-encoded
twice as a page sends them, the body of the same size). Then the service's
peak memory (VmHWM, a fresh service per operation) against the body for
every operation of route table 0 and for a request that only parses, and
for the Base64 operations with binary content too.

  bench/service/big_post.py [--bin build/release/bin] [--mib 100] [--rounds 5]
"""

import base64
import os
import random
import statistics
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sealhost_bench as sb  # noqa: E402
import sequential_requests as sr  # noqa: E402


def post(path, body):
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


# Each byte value as a page sends it: percent-encoded twice.
TWICE = [urllib.parse.quote(urllib.parse.quote(bytes([b]), safe="!*'()"), safe="!*'()").encode()
         for b in range(256)]

CONTENTS = ("letters", "random", "zero")


def value_of(content, size):
    """About `size` bytes of form value: letters, or random or zero bytes
    percent-encoded twice."""
    if content == "letters":
        return b"A" * size
    if content == "zero":
        return TWICE[0] * (size // len(TWICE[0]))
    rng = random.Random(size)
    data = rng.randbytes(size * 10 // 39)  # about 3.9 characters per random byte
    return b"".join(map(TWICE.__getitem__, data))


def bodies(size, content="letters"):
    text = value_of(content, size)
    if content == "letters":
        b64 = b"QUFB" * (size // 4)  # Base64 of "AAA..." (no percent-encoding needed)
    else:
        raw = bytes(size * 3 // 4) if content == "zero" else random.Random(size).randbytes(size * 3 // 4)
        b64 = urllib.parse.quote(urllib.parse.quote(base64.urlsafe_b64encode(raw))).encode()
    return {
        "/PortRight": b"data=" + text,
        "/PelHashAndBase64Encode": b"DigestArithmetic=SHA256&PlainText=" + text,
        "/PelBase64Encode": b"PlainText=" + text,
        "/PelBase64Decode": b"PlainText=" + b64,
        "/GetVersion": b"data=" + text,
        "/PelKWPNKEYDeleteCertByDN": b"data=" + text,
    }


# Goals at the large size: the least median ratio (nginx's time / ours).
GOALS = {"/PelBase64Encode": 0.5}


def timed_rounds(bin_dir, root, ports, request, repeat, rounds):
    """Seconds per request on each of `ports`, one list per round, in rounds
    that alternate between the servers (and which of them goes first), so a
    change in the machine's load during the run weighs on both alike."""
    for port in ports:
        sb.run_client(bin_dir, port, root, request, 1)  # warm-up: the server's first touch of its memory
    results = []
    for r in range(rounds):
        seconds = [0.0] * len(ports)
        order = range(len(ports)) if r % 2 == 0 else reversed(range(len(ports)))
        for i in order:
            seconds[i] = sb.run_client(bin_dir, ports[i], root, request, repeat) / repeat
        results.append(seconds)
    return results


def main():
    args = sb.parse_args(sb.body_options)
    bin_dir = os.path.abspath(args.bin)
    service = sb.Sealhost(bin_dir)
    nginx, nginx_port = sr.start_nginx(service.tmp.name, service.cert)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        for size, repeat in ((1 << 20, 10), (args.mib << 20, 1)):
            for content in CONTENTS:
                made = bodies(size, content)
                for path in ("/PortRight", "/PelHashAndBase64Encode", "/PelBase64Encode"):
                    request = post(path, made[path])
                    rounds = timed_rounds(bin_dir, root, (service.port, nginx_port), request, repeat,
                                          max(1, args.rounds))
                    mib = len(request) / 1048576
                    ours = statistics.median(r[0] for r in rounds)
                    theirs = statistics.median(r[1] for r in rounds)
                    ratio = statistics.median(r[1] / r[0] for r in rounds)
                    goal = GOALS.get(path) if size == args.mib << 20 else None
                    print(f"POST {size >> 20:3d} MiB {content:7s} {path:26s} sealhost {mib / ours:7.0f} MiB/s, "
                          f"nginx {mib / theirs:7.0f} MiB/s, median ratio {ratio:.2f}{sb.goal_text(ratio, goal)}",
                          flush=True)
    finally:
        nginx.terminate()
        nginx.wait()
        service.stop()

    size = args.mib << 20
    measured = [(path, "letters", body) for path, body in bodies(size).items()]
    for content in ("random", "zero"):
        made = bodies(size, content)
        measured += [(path, content, made[path]) for path in ("/PelBase64Encode", "/PelBase64Decode")]
    for path, content, body in measured:
        def send(port, root):
            sb.run_client(bin_dir, port, root, post(path, body), 1)
        times, peak, before = sb.peak_against_body(bin_dir, send, len(body))
        print(f"peak memory {path:26s} {content:7s} {times:5.2f} x the body ({peak} KiB, {before} KiB before)",
              flush=True)


if __name__ == "__main__":
    main()
