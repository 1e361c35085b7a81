#!/usr/bin/env python3
"""Times N sequential "/PelDetachedSign" requests (1 KiB text, RSA 2048 key in
the user's store, PortGrade 2, SHA256, a new TLS connection each) beside N
"/GetVersion" requests in one run, in rounds that alternate between the two
(and which goes first), and prints the medians and their ratio. A signing request
should cost no more than the handshake (the "/GetVersion" request) plus one
RSA 2048 private-key operation (timed with `openssl speed` in the same run)
plus 10%.

  bench/operations_sign/detached_sign_requests.py [--bin build/release/bin] [-n 200] [--rounds 10]
"""

import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
import sealhost_bench as sb  # noqa: E402


def form(fields):
    # Values of letters, digits and "=" signs only: encoded twice by hand.
    return "&".join(f"{k}={v.replace('=', '%253D')}" for k, v in fields).encode()


def post(path, body):
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


def time_requests(service, bin_dir, request, count, expect):
    """Seconds per request of `count` sequential requests on new TLS connections."""
    root = os.path.join(service.cert, "serverroot.pem")
    return sb.run_client(bin_dir, service.port, root, request, count, expect) / count


def install_signer(service, bin_dir):
    """An RSA 2048 certificate with its key in the service user's MY store."""
    home = os.path.join(service.tmp.name, "home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               CORVANE_MACHINE_DIR=f"{home}/machine")
    key = os.path.join(service.tmp.name, "signer.key")
    cert = os.path.join(service.tmp.name, "signer.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                    "/CN=Bench Signer", "-keyout", key, "-out", cert], check=True, capture_output=True)
    subprocess.run([os.path.join(bin_dir, "corvane-certmgr"), "import", "--key", key, "--key-spec", "signature",
                    cert], check=True, env=env, capture_output=True)


def start_with_listed_signer(bin_dir, **settings):
    """A service (Sealhost's `settings` passed on) with the signer of
    install_signer listed (position 0) and kept listed, and a function that
    sends one request (bytes) on a new TLS connection and returns the whole answer."""
    service = sb.Sealhost(bin_dir, **settings)
    try:
        install_signer(service, bin_dir)
        context = sb.client_context(os.path.join(service.cert, "serverroot.pem"))
        ask = lambda request: sb.request(context, service.port, request)
        listed = ask(post("/PelGetCertsListInfo", form([("CertStore", "MY")])))
        if b"Bench%2520Signer" not in listed:
            raise RuntimeError(f"signer not listed: {listed[:300]!r}")
        ask(post("/PelSetCertsListInfoCache", form([("IsStore", "true")])))
    except BaseException:
        service.stop()
        raise
    return service, ask


def rsa2048_sign_seconds():
    out = subprocess.run(["openssl", "speed", "-seconds", "2", "rsa2048"], check=True, capture_output=True,
                         text=True).stdout
    match = re.search(r"rsa 2048 bits\s+([0-9.]+)s", out)
    return float(match.group(1))


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=200, help="requests of each kind")
        parser.add_argument("--rounds", type=int, default=10, help="alternating rounds")
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    service = sb.Sealhost(bin_dir)
    try:
        install_signer(service, bin_dir)
        time_requests(service, bin_dir, post("/PelGetCertsListInfo", form([("CertStore", "MY")])), 1,
                      "Bench%2520Signer")
        time_requests(service, bin_dir, post("/PelSetCertsListInfoCache", form([("IsStore", "true")])), 1,
                      '"errorCode":"0"')
        sign = post("/PelDetachedSign", form([("PortGrade", "2"), ("CertIndex", "0"),
                                               ("DigestArithmetic", "SHA256"), ("PlainText", "A" * 1024)]))
        version = post("/GetVersion", b"")
        time_requests(service, bin_dir, version, 10, '"Version"')  # warm-up
        time_requests(service, bin_dir, sign, 10, '"errorCode":"0"')
        per_round = max(1, args.n // max(1, args.rounds))
        versions, signings = [], []  # seconds per request, one a round
        sb.alternating_rounds(
            [lambda: versions.append(time_requests(service, bin_dir, version, per_round, '"Version"')),
             lambda: signings.append(time_requests(service, bin_dir, sign, per_round, '"errorCode":"0"'))],
            args.rounds)
        handshake = statistics.median(versions)
        signing = statistics.median(signings)
        private_op = rsa2048_sign_seconds()
        budget = (handshake + private_op) * 1.10
        print(f"/GetVersion:      {handshake * 1e3:7.3f} ms per request ({per_round} sequential a round, new TLS "
              f"connection each, median of {args.rounds} alternating rounds)")
        print(f"/PelDetachedSign: {signing * 1e3:7.3f} ms per request (1 KiB, RSA 2048, PortGrade 2, SHA256)")
        print(f"openssl rsa2048 sign: {private_op * 1e3:7.3f} ms")
        print(f"ratio signing / version: {signing / handshake:.2f}; signing / (version + one private-key "
              f"operation): {signing / (handshake + private_op):.2f} (target at most 1.10)"
              f"{'' if signing <= budget else '  OVER BUDGET'}")
    finally:
        service.stop()


if __name__ == "__main__":
    main()
