#!/usr/bin/env python3
"""POST bodies of 1 MiB and 100 MiB to "/PortRight", "/PelHashAndBase64Encode"
(SHA256) and "/PelBase64Encode" of sealhost, each on a new TLS connection, and
the same bodies to nginx (one worker, TLS 1.2 and 1.3, reading and discarding
the body), in one run, both with the same C client (tls_client), in rounds
that alternate between the two servers; prints the throughput of both and
their ratio. Then the
service's peak memory (VmHWM, a fresh service per operation) against the body
for every operation of route table 0 and for a request that only parses.

  bench/service/big_post.py [--bin build/release/bin] [--mib 100] [--rounds 4]
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sealhost_bench as sb  # noqa: E402
import sequential_requests as sr  # noqa: E402


def post(path, body):
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


def bodies(size):
    text = b"A" * size
    b64 = b"QUFB" * (size // 4)  # Base64 of "AAA..." (no percent-encoding needed)
    return {
        "/PortRight": b"data=" + text,
        "/PelHashAndBase64Encode": b"DigestArithmetic=SHA256&PlainText=" + text,
        "/PelBase64Encode": b"PlainText=" + text,
        "/PelBase64Decode": b"PlainText=" + urllib.parse.quote(urllib.parse.quote(b64)).encode(),
        "/GetVersion": b"data=" + text,
        "/PelKWPNKEYDeleteCertByDN": b"data=" + text,
    }


def timed_pair(bin_dir, root, ports, request, repeat, rounds):
    """Seconds per request on each of `ports`, in rounds that alternate between
    the servers (and which of them goes first), so a change in the machine's
    load during the run weighs on both alike."""
    for port in ports:
        sb.run_client(bin_dir, port, root, request, 1)  # warm-up: the server's first touch of its memory
    seconds = [0.0] * len(ports)
    for r in range(rounds):
        order = range(len(ports)) if r % 2 == 0 else reversed(range(len(ports)))
        for i in order:
            seconds[i] += sb.run_client(bin_dir, ports[i], root, request, repeat)
    return [s / (repeat * rounds) for s in seconds]


def main():
    def options(parser):
        parser.add_argument("--mib", type=int, default=100)
        parser.add_argument("--rounds", type=int, default=4)
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    service = sb.Sealhost(bin_dir)
    nginx, nginx_port = sr.start_nginx(service.tmp.name, service.cert)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        for size, repeat in ((1 << 20, 10), (args.mib << 20, 1)):
            for path in ("/PortRight", "/PelHashAndBase64Encode", "/PelBase64Encode"):
                request = post(path, bodies(size)[path])
                ours, theirs = timed_pair(bin_dir, root, (service.port, nginx_port), request, repeat,
                                          max(1, args.rounds))
                mib = len(request) / 1048576
                print(f"POST {size >> 20:3d} MiB {path:26s} sealhost {mib / ours:7.0f} MiB/s, "
                      f"nginx {mib / theirs:7.0f} MiB/s, ratio {theirs / ours:.2f}")
    finally:
        nginx.terminate()
        nginx.wait()
        service.stop()

    size = args.mib << 20
    for path, body in bodies(size).items():
        fresh = sb.Sealhost(bin_dir)
        try:
            root = os.path.join(fresh.cert, "serverroot.pem")
            sb.run_client(bin_dir, fresh.port, root, b"GET /GetVersion HTTP/1.1\r\n\r\n", 1)
            before = fresh.rss_kib()
            sb.run_client(bin_dir, fresh.port, root, post(path, body), 1)
            peak = fresh.peak_kib()
            print(f"peak memory {path:26s} {(peak - before) / (len(body) / 1024):5.2f} x the body "
                  f"({peak} KiB, {before} KiB before)")
        finally:
            fresh.stop()


if __name__ == "__main__":
    main()
