#!/usr/bin/env python3
"""Times N sequential HTTPS requests, each on a new TLS connection as pages
make them (certificate verified, no session reuse), against sealhost and
against nginx (one worker, TLS 1.2 and 1.3) serving the same body with the
same certificate and key, both with the same C client (tls_client), in one
run, for an EC and an RSA server key and for TLS 1.2 and TLS 1.3 (pinned by
the client), and prints both rates and the median of the rounds' ratios. The
requests go in rounds that alternate between the servers (and which of them
goes first), so a change in the machine's load during the run weighs on all
alike. Beside the rates it prints each server's own CPU time per request
(user and system, from /proc), the cost of a request that the client's share
and the machine's other work do not blur.

The requests are "/PortRight"; with --origin they are "/GetVersion" from an
allowed loopback page origin (http://localhost:PORT in the settings'
[origins], PORT held by this script on 127.0.0.1 and ::1), so that each one
passes the service's owner check of the origin's port, and sealhost's answers
must carry its access-control line. With --other-bin (another build's bin
folder, say the tree before a change) that build's sealhost joins the same
rounds, and the ratios other / this of the time (the median of the rounds')
and of the server's CPU time per request are printed.

  bench/service/sequential_requests.py [--bin build/release/bin] [--other-bin DIR] [--origin] [-n 500]
                                       [--rounds 10] [--key ec|rsa|both] [--tls 1.2|1.3|both]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sealhost_bench as sb  # noqa: E402

BODY = '[{"errorCode":"0"}]'


def start_nginx(folder, cert_dir):
    """nginx (one worker, TLS 1.2 and 1.3, the service's certificate and key)
    answering every request with BODY and discarding any request body."""
    port = sb.free_port()
    prefix = os.path.join(folder, "nginx")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    with open(os.path.join(prefix, "password"), "w") as f:
        f.write(sb.PASSWORD + "\n")
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""daemon off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {prefix}/body;
  proxy_temp_path {prefix}/proxy;
  fastcgi_temp_path {prefix}/fastcgi;
  uwsgi_temp_path {prefix}/uwsgi;
  scgi_temp_path {prefix}/scgi;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    client_max_body_size 0;
    ssl_certificate {cert_dir}/127cert.pem;
    ssl_certificate_key {cert_dir}/127key.pem;
    ssl_password_file {prefix}/password;
    keepalive_timeout 0;
    location / {{
      default_type "text/html; charset=UTF-8";
      return 200 '{BODY}';
    }}
  }}
}}
""")
    process = subprocess.Popen(["nginx", "-p", prefix, "-c", config], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if not sb.wait_port(port):
        process.terminate()
        raise RuntimeError("nginx did not start")
    return process, port


def nginx_worker(master):
    """The pid of the one worker of an nginx master process."""
    for _ in range(100):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                            return int(entry)
                except OSError:
                    pass
        time.sleep(0.05)
    raise RuntimeError("nginx has no worker")


def time_requests(bin_dir, root_pem, port, count, tls=None, request=None, expect=BODY):
    request = request or b"GET /PortRight HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    return sb.run_client(bin_dir, port, root_pem, request, count, expect, tls)


def origin_request(origin):
    """"/GetVersion" as a page of `origin` sends it."""
    return (f"GET /GetVersion HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: {origin}\r\nSec-Fetch-Site: cross-site\r\n"
            "Connection: close\r\n\r\n").encode()


def run(bin_dir, key, tls_versions, count, rounds, other_bin=None, origin=None):
    """The rounds of one server key: this sealhost, the other build's (with
    `other_bin`) and nginx; with `origin` (held by the caller) every request
    carries it and sealhost's answers must carry its access-control line."""
    services = [sb.Sealhost(bin_dir, key, origins=[origin] if origin else ())]
    nginx = None
    try:
        if other_bin:
            services.append(sb.Sealhost(other_bin, key, origins=[origin] if origin else ()))
        nginx, nginx_port = start_nginx(services[0].tmp.name, services[0].cert)
        request = origin_request(origin) if origin else None
        # (port, pid, its root, what its answers hold) of each server, sealhost first, nginx last.
        servers = [(s.port, s.process.pid, os.path.join(s.cert, "serverroot.pem"), origin or BODY) for s in services]
        servers.append((nginx_port, nginx_worker(nginx.pid), servers[0][2], BODY))
        for port, _, root, expect in servers:  # warm-up
            time_requests(bin_dir, root, port, 10, None, request, expect)
        per_round = max(1, count // rounds)
        total = per_round * rounds
        names = ["sealhost"] + (["other"] if other_bin else []) + ["nginx"]
        for tls in tls_versions:
            seconds = []  # per round: seconds of each server
            cpu = [0.0] * len(servers)  # per server: its CPU seconds over all rounds
            for r in range(rounds):
                timed = [0.0] * len(servers)
                for i in (range(len(servers)) if r % 2 == 0 else reversed(range(len(servers)))):
                    port, pid, root, expect = servers[i]
                    before = sb.cpu_seconds(pid)
                    timed[i] = time_requests(bin_dir, root, port, per_round, tls, request, expect)
                    cpu[i] += sb.cpu_seconds(pid) - before
                seconds.append(timed)
            print(f"{key} key, TLS {tls}: {total} sequential requests "
                  f"({'/GetVersion with allowed loopback origin ' + origin if origin else '/PortRight'}), "
                  f"new TLS connection each, in {rounds} alternating rounds, medians")
            for i, name in enumerate(names):
                each = statistics.median(s[i] for s in seconds) / per_round
                print(f"  {name + ':':9} {each * 1e3:.3f} ms ({1 / each:.0f} requests/s), server CPU "
                      f"{cpu[i] / total * 1e6:.0f} us/request")
            print(f"  rate sealhost/nginx: {statistics.median(s[-1] / s[0] for s in seconds):.2f}")
            if cpu[0] > 0:
                print(f"  server CPU per request nginx/sealhost: {cpu[-1] / cpu[0]:.2f}")
            if other_bin:
                # The CPU time over all rounds: a round's is a few of /proc's clock ticks.
                print(f"  other / this: time {statistics.median(s[1] / s[0] for s in seconds):.3f} (median), "
                      f"server CPU per request {cpu[1] / cpu[0] if cpu[0] else float('nan'):.3f}")
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait()
        for service in services:
            service.stop()


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=500)
        parser.add_argument("--rounds", type=int, default=10)
        parser.add_argument("--key", choices=("ec", "rsa", "both"), default="both")
        parser.add_argument("--tls", choices=("1.2", "1.3", "both"), default="both")
        parser.add_argument("--origin", action="store_true",
                            help='"/GetVersion" with an allowed loopback Origin in place of "/PortRight"')
        sb.other_bin_option(parser)
    args = sb.parse_args(options)
    versions = ("1.2", "1.3") if args.tls == "both" else (args.tls,)
    held = sb.LoopbackPort() if args.origin else None
    try:
        for key in (("ec", "rsa") if args.key == "both" else (args.key,)):
            run(os.path.abspath(args.bin), key, versions, args.n, max(1, args.rounds),
                args.other_bin and os.path.abspath(args.other_bin), held and held.origin)
    finally:
        if held:
            held.close()


if __name__ == "__main__":
    main()
