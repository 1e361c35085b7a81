#!/usr/bin/env python3
"""Times sequential "/PelHashAndBase64Encode" requests (POST, each on a new
TLS connection as pages make them) of a 1 KiB and a 10 MiB text against
sealhost, and prints requests per second and MB/s of text digested beside the
figure of nginx answering a fixed body over the same certificate (the
service-core comparison of bench/service/sequential_requests.py), in rounds
that alternate between the two (and which goes first), with medians.

  bench/operations_sign/hash_requests.py [--bin build/release/bin] [-n 200] [--big-n 20] [--rounds 5]
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
import sealhost_bench as sb  # noqa: E402
import sequential_requests as sr  # noqa: E402


def hash_request(size):
    # "A" needs no percent-encoding, so the body is the text itself.
    body = b"DigestArithmetic=SHA256&PlainText=" + b"A" * size
    head = (f"POST /PelHashAndBase64Encode HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


def time_hashes(bin_dir, root_pem, port, size, count):
    return sb.run_client(bin_dir, port, root_pem, hash_request(size), count, '"errorCode":"0"')


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=200, help="requests of 1 KiB")
        parser.add_argument("--big-n", type=int, default=20, help="requests of 10 MiB")
        parser.add_argument("--rounds", type=int, default=5, help="alternating rounds")
    args = sb.parse_args(options)
    service = sb.Sealhost(os.path.abspath(args.bin))
    nginx, nginx_port = sr.start_nginx(service.tmp.name, service.cert)
    try:
        bin_dir = os.path.abspath(args.bin)
        root_pem = os.path.join(service.cert, "serverroot.pem")
        sr.time_requests(bin_dir, root_pem, nginx_port, 10)  # warm-up
        time_hashes(bin_dir, root_pem, service.port, 1024, 10)
        for label, size, count in (("1 KiB", 1024, args.n), ("10 MiB", 10 << 20, args.big_n)):
            per_round = max(1, count // max(1, args.rounds))
            ours, theirs = [], []  # seconds per request, one a round
            sb.alternating_rounds(
                [lambda: ours.append(time_hashes(bin_dir, root_pem, service.port, size, per_round) / per_round),
                 lambda: theirs.append(sr.time_requests(bin_dir, root_pem, nginx_port, per_round) / per_round)],
                args.rounds)
            rate = 1 / statistics.median(ours)
            ratio = statistics.median(t / o for o, t in zip(ours, theirs))
            print(f"sealhost, hash {label:>6}: {rate:8.1f} requests/s, {rate * size / 1e6:8.2f} MB/s; nginx, fixed "
                  f"body: {1 / statistics.median(theirs):8.0f} requests/s; {ratio:.2f} x the nginx rate "
                  f"({per_round} sequential a round, {args.rounds} alternating rounds, medians)")
    finally:
        nginx.terminate()
        nginx.wait()
        service.stop()


if __name__ == "__main__":
    main()
