#!/usr/bin/env python3
"""Times N sequential HTTPS requests, each on a new TLS connection as pages
make them (certificate verified, no session reuse), against sealhost and
against nginx (one worker, TLS 1.2 and 1.3) serving the same body with the
same certificate and key, both with the same C client (tls_client), in one run, for an EC and an RSA server key, and
prints both rates and their ratio.

  bench/service/sequential_requests.py [--bin build/release/bin] [-n 500] [--key ec|rsa|both]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sealhost_bench as sb  # noqa: E402

BODY = '[{"errorCode":"0"}]'


def start_nginx(folder, cert_dir):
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


def time_requests(bin_dir, root_pem, port, count):
    request = b"GET /PortRight HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    return sb.run_client(bin_dir, port, root_pem, request, count, BODY)


def run(bin_dir, key, count):
    service = sb.Sealhost(bin_dir, key)
    nginx, nginx_port = start_nginx(service.tmp.name, service.cert)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        time_requests(bin_dir, root, service.port, 10)  # warm-up
        time_requests(bin_dir, root, nginx_port, 10)
        ours = time_requests(bin_dir, root, service.port, count)
        theirs = time_requests(bin_dir, root, nginx_port, count)
        print(f"{key} key: {count} sequential requests, new TLS connection each")
        print(f"  sealhost: {ours:.3f} s ({count / ours:.0f} requests/s)")
        print(f"  nginx:    {theirs:.3f} s ({count / theirs:.0f} requests/s)")
        print(f"  rate sealhost/nginx: {theirs / ours:.2f}")
    finally:
        nginx.terminate()
        nginx.wait()
        service.stop()


def main():
    def options(parser):
        parser.add_argument("-n", type=int, default=500)
        parser.add_argument("--key", choices=("ec", "rsa", "both"), default="both")
    args = sb.parse_args(options)
    for key in (("ec", "rsa") if args.key == "both" else (args.key,)):
        run(os.path.abspath(args.bin), key, args.n)


if __name__ == "__main__":
    main()
