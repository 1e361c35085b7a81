#!/usr/bin/env python3
"""Times N sequential HTTPS requests, each on a new TLS connection as pages
make them (certificate verified, no session reuse), against sealhost and
against nginx (one worker, TLS 1.2 and 1.3) serving the same body with the
same certificate and key, both with the same C client (tls_client), in one
run, for an EC and an RSA server key and for TLS 1.2 and TLS 1.3 (pinned by
the client), and prints both rates and the median of the rounds' ratios. The requests go in rounds that alternate
between the two servers (and which of them goes first), so a change in the
machine's load during the run weighs on both alike. Beside the rates it prints
each server's own CPU time per request (user and system, from /proc), the cost
of a request that the client's share and the machine's other work do not blur.

  bench/service/sequential_requests.py [--bin build/release/bin] [-n 500] [--rounds 10] [--key ec|rsa|both]
                                       [--tls 1.2|1.3|both]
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


def cpu_seconds(pid):
    """User plus system CPU seconds of process `pid` so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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


def time_requests(bin_dir, root_pem, port, count, tls=None):
    request = b"GET /PortRight HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    return sb.run_client(bin_dir, port, root_pem, request, count, BODY, tls)


def run(bin_dir, key, tls_versions, count, rounds):
    service = sb.Sealhost(bin_dir, key)
    nginx, nginx_port = start_nginx(service.tmp.name, service.cert)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        worker = nginx_worker(nginx.pid)
        time_requests(bin_dir, root, service.port, 10)  # warm-up
        time_requests(bin_dir, root, nginx_port, 10)
        servers = [(service.port, service.process.pid), (nginx_port, worker)]
        per_round = max(1, count // rounds)
        total = per_round * rounds
        for tls in tls_versions:
            seconds = []  # per round: seconds of each server
            cpu = [0.0, 0.0]
            for r in range(rounds):
                timed = [0.0, 0.0]
                for i in ((0, 1) if r % 2 == 0 else (1, 0)):
                    port, pid = servers[i]
                    before = cpu_seconds(pid)
                    timed[i] = time_requests(bin_dir, root, port, per_round, tls)
                    cpu[i] += cpu_seconds(pid) - before
                seconds.append(timed)
            ours = statistics.median(s[0] for s in seconds) / per_round
            theirs = statistics.median(s[1] for s in seconds) / per_round
            ratio = statistics.median(s[1] / s[0] for s in seconds)
            print(f"{key} key, TLS {tls}: {total} sequential requests, new TLS connection each, in {rounds} "
                  f"alternating rounds, medians")
            print(f"  sealhost: {ours * 1e3:.3f} ms ({1 / ours:.0f} requests/s), server CPU "
                  f"{cpu[0] / total * 1e6:.0f} us/request")
            print(f"  nginx:    {theirs * 1e3:.3f} ms ({1 / theirs:.0f} requests/s), server CPU "
                  f"{cpu[1] / total * 1e6:.0f} us/request")
            print(f"  rate sealhost/nginx: {ratio:.2f}")
            if cpu[0] > 0:
                print(f"  server CPU per request nginx/sealhost: {cpu[1] / cpu[0]:.2f}")
    finally:
        nginx.terminate()
        nginx.wait()
        service.stop()


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=500)
        parser.add_argument("--rounds", type=int, default=10)
        parser.add_argument("--key", choices=("ec", "rsa", "both"), default="both")
        parser.add_argument("--tls", choices=("1.2", "1.3", "both"), default="both")
    args = sb.parse_args(options)
    versions = ("1.2", "1.3") if args.tls == "both" else (args.tls,)
    for key in (("ec", "rsa") if args.key == "both" else (args.key,)):
        run(os.path.abspath(args.bin), key, versions, args.n, max(1, args.rounds))


if __name__ == "__main__":
    main()
