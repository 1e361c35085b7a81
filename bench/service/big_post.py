#!/usr/bin/env python3
"""POST bodies of 1 MiB and 100 MiB to "/PortRight", "/PelHashAndBase64Encode"
(SHA256) and "/PelBase64Encode" of sealhost, each on a new TLS connection, and
the same bodies to nginx (one worker, TLS 1.2 and 1.3, reading and discarding
the body), in one run, both with the same C client (tls_client), in rounds
that alternate between the servers (and which goes first); prints the
median throughput of both and the median of the rounds' ratios, against its
goal where one is set ("/PelBase64Encode" of 100 MiB: at least 0.5 x nginx),
and the client's CPU time per request with each server (user and system,
its start included), the floor under its wall time.
Each body's value is letters, random bytes or zero bytes (percent-encoded
twice as a page sends them, the body of the same size).
"/PelBase64Encode" answers with more bytes than it was sent, which the same
client must receive after it has sent the body. So its rounds also time a
server that does no work (null_server: it reads the body and sends, from
memory, the very answer body sealhost gave) and print the client bound, the
median of the rounds' nginx / null_server ratios (what a server doing no work
reaches against this client), and ours as a share of it (null_server / ours).
Then the service's peak memory (VmHWM, a fresh service per operation) against
the body for every operation of route table 0 and for a request that only
parses, and for the Base64 operations with binary content too.

  bench/service/big_post.py [--bin build/release/bin] [--mib 100] [--rounds 5]
"""

import base64
import os
import random
import resource
import statistics
import subprocess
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

# Operations whose answer is large: their lines also print the client bound.
ANSWER_BOUND = ("/PelBase64Encode",)


def client_cpu_seconds():
    """User plus system CPU seconds of this process's waited-for children."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed_rounds(bin_dir, root, ports, request, repeat, rounds, cpu=None):
    """Seconds per request on each of `ports`, one list per round, in rounds
    that alternate between the servers (and which of them goes first), so a
    change in the machine's load during the run weighs on both alike.
    `request` is sent to every port, or is a list of one request per port.
    With `cpu`, a list, appends for each round the client's CPU seconds per
    request on each port."""
    requests = request if isinstance(request, list) else [request] * len(ports)
    for port, sent in zip(ports, requests):
        sb.run_client(bin_dir, port, root, sent, 1)  # warm-up: the server's first touch of its memory
    results = []
    for r in range(rounds):
        seconds = [0.0] * len(ports)
        used = [0.0] * len(ports)
        order = range(len(ports)) if r % 2 == 0 else reversed(range(len(ports)))
        for i in order:
            before = client_cpu_seconds()
            seconds[i] = sb.run_client(bin_dir, ports[i], root, requests[i], repeat) / repeat
            used[i] = (client_cpu_seconds() - before) / repeat
        results.append(seconds)
        if cpu is not None:
            cpu.append(used)
    return results


def start_null_server(bin_dir, cert_dir, answer_file):
    """null_server on a free port answering the bytes of `answer_file`."""
    port = sb.free_port()
    process = subprocess.Popen([os.path.join(bin_dir, "..", "tests-bin", "null_server"), str(port),
                                os.path.join(cert_dir, "127cert.pem"), os.path.join(cert_dir, "127key.pem"),
                                sb.PASSWORD, answer_file])
    if not sb.wait_port(port):
        process.terminate()
        raise RuntimeError("null_server did not start")
    return process, port


def compare(bin_dir, root, servers, request, path, repeat, rounds, goal):
    """Times `request` to `path` on sealhost and on nginx in alternating
    rounds; returns the text that reports it: both throughputs, the median
    ratio against `goal`, and on a second line the client's CPU time per
    request. For an operation with a large answer the rounds also time
    null_server sending sealhost's answer body, and the text adds the client
    bound. `servers` is (sealhost's port, nginx's port, a client context, the
    TLS files' folder, a scratch folder)."""
    service_port, nginx_port, context, cert_dir, scratch = servers
    ports, requests = [service_port, nginx_port], [request, request]
    large = path in ANSWER_BOUND
    null = None
    if large:
        answer_file = os.path.join(scratch, "answer")
        answer_size = sb.save_answer_body(context, service_port, request, answer_file)
        null, null_port = start_null_server(bin_dir, cert_dir, answer_file)
        os.remove(answer_file)  # null_server holds it in memory
        ports.append(null_port)
        requests.append(request)
    cpu = []
    try:
        timed = timed_rounds(bin_dir, root, ports, requests, repeat, rounds, cpu)
    finally:
        if null is not None:
            null.terminate()
            null.wait()
    mib = len(request) / 1048576
    ours = statistics.median(r[0] for r in timed)
    theirs = statistics.median(r[1] for r in timed)
    ratio = statistics.median(r[1] / r[0] for r in timed)
    used = [statistics.median(c[i] for c in cpu) * 1000 for i in range(len(ports))]
    bound = ""
    cpu_line = f"    client CPU per request: sealhost {used[0]:.1f} ms, nginx {used[1]:.1f} ms"
    if large:
        limit = statistics.median(r[1] / r[2] for r in timed)
        share = statistics.median(r[2] / r[0] for r in timed)  # our ratio over the round's bound
        bound = f", client bound {limit:.2f}, ours {share:.2f} x the bound"
        got = statistics.median(r[2] for r in timed) * 1000
        cpu_line += (f"; null_server (reads the body, sends the {answer_size / 1048576:.1f} MiB answer from "
                     f"memory): {got:.1f} ms, client CPU {used[2]:.1f} ms")
    return (f"sealhost {mib / ours:7.0f} MiB/s, nginx {mib / theirs:7.0f} MiB/s, median ratio {ratio:.2f}"
            f"{sb.goal_text(ratio, goal)}{bound}\n{cpu_line}")


def main():
    args = sb.parse_args(sb.body_options)
    bin_dir = os.path.abspath(args.bin)
    service = sb.Sealhost(bin_dir)
    nginx, nginx_port = sr.start_nginx(service.tmp.name, service.cert)
    try:
        root = os.path.join(service.cert, "serverroot.pem")
        servers = (service.port, nginx_port, sb.client_context(root), service.cert, service.tmp.name)
        for size, repeat in ((1 << 20, 10), (args.mib << 20, 1)):
            for content in CONTENTS:
                made = bodies(size, content)
                for path in ("/PortRight", "/PelHashAndBase64Encode", "/PelBase64Encode"):
                    goal = GOALS.get(path) if size == args.mib << 20 else None
                    text = compare(bin_dir, root, servers, post(path, made[path]), path, repeat,
                                   max(1, args.rounds), goal)
                    print(f"POST {size >> 20:3d} MiB {content:7s} {path:26s} {text}", flush=True)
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
