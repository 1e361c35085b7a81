"""Shared parts of the sealhost benchmarks: test TLS files made with the
openssl command line, a sealhost started in a temporary program folder with a
private home, and the benchmarks' C client (tls_client, built in tests-bin beside sealhost's bin)
that makes one new, verified TLS connection per request without session
reuse, for sealhost and its peer alike; the --other-bin option, which times
another build's sealhost beside this one, and a holder of a loopback page
origin's port. Everything listens on the loopback only and is stopped at the
end."""

import errno
import os
import re
import statistics
import socket
import ssl
import subprocess
import tempfile
import time

PASSWORD = "12345678"
OWN_DOWNLOADS = object()  # in Sealhost's page_folders: that service's own download folder


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def make_tls_files(folder, key="ec"):
    cert = os.path.join(folder, "cert")
    os.makedirs(cert, exist_ok=True)
    run = lambda *args: subprocess.run(args, check=True, capture_output=True)
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    rsa = ["-newkey", "rsa:2048", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", f"{folder}/root.key", "-out", f"{cert}/serverroot.pem",
        "-days", "2", "-subj", "/CN=bench root", "-addext", "basicConstraints=critical,CA:TRUE")
    run("openssl", "req", *(rsa if key == "rsa" else ec), "-keyout", f"{folder}/server.key",
        "-out", f"{folder}/server.csr", "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", f"{folder}/server.csr", "-CA", f"{cert}/serverroot.pem",
        "-CAkey", f"{folder}/root.key", "-set_serial", "2", "-days", "2", "-out", f"{cert}/127cert.pem",
        "-extfile", ext)
    run("openssl", "pkey", "-in", f"{folder}/server.key", "-aes256", "-passout", f"pass:{PASSWORD}",
        "-out", f"{cert}/127key.pem")
    return cert


DOCUMENT_FOLDERS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos")


class Sealhost:
    """sealhost from `bin_dir`, its program folder and home in a temporary
    folder. The home has a download folder (`downloads`), where pages may read
    and write; `page_folders` are listed in the settings' [pagefolders]
    (OWN_DOWNLOADS stands for `downloads`) and `origins` in [origins]. With
    `as_run_lays_out`, the home has all six document folders and the program
    folder links the build's dorv.so, hwsnap.so and x86 as scripts/run does."""

    def __init__(self, bin_dir, key="ec", page_folders=(), origins=(), as_run_lays_out=False):
        self.tmp = tempfile.TemporaryDirectory(prefix="sealhost-bench-")
        self.folder = os.path.join(self.tmp.name, "program")
        os.makedirs(self.folder)
        self.cert = make_tls_files(self.folder, key)
        self.port = free_port()
        home = os.path.join(self.tmp.name, "home")
        self.downloads = os.path.join(home, "Downloads")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        os.makedirs(self.downloads, mode=0o700)
        if as_run_lays_out:
            for name in DOCUMENT_FOLDERS:
                os.makedirs(os.path.join(home, name), mode=0o700, exist_ok=True)
            for module in ("dorv.so", "hwsnap.so", "x86"):
                if os.path.exists(os.path.join(bin_dir, module)):
                    os.symlink(os.path.join(os.path.abspath(bin_dir), module), os.path.join(self.folder, module))
        settings = f"[port1]\nport={self.port}\n[settings]\nkeypassword={PASSWORD}\n"
        settings += section("pagefolders", "folder",
                            [self.downloads if f is OWN_DOWNLOADS else f for f in page_folders])
        settings += section("origins", "origin", origins)
        with open(os.path.join(self.folder, "CorvanesealhostPort.ini"), "w") as f:
            f.write(settings)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CONFIG_HOME=f"{home}/.config", XDG_RUNTIME_DIR=f"{home}/run",
                   CORVANE_MACHINE_DIR=f"{home}/machine")
        program = os.path.join(bin_dir, "sealhost")
        self.process = subprocess.Popen([os.path.join(self.folder, "sealhost")], executable=program, env=env,
                                        stdout=subprocess.DEVNULL)
        if not wait_port(self.port):
            self.stop()
            raise RuntimeError("sealhost did not start")

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def _status_kib(self, field):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def peak_kib(self):
        return self._status_kib("VmHWM")

    def rss_kib(self):
        return self._status_kib("VmRSS")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.tmp.cleanup()


def section(name, key, values):
    """An INI section listing `values` as key1=, key2=, ...; empty without values."""
    if not values:
        return ""
    return f"[{name}]\n" + "".join(f"{key}{i}={v}\n" for i, v in enumerate(values, 1))


def cpu_seconds(pid):
    """User plus system CPU seconds of process `pid` so far (from /proc, which
    a loaded machine disturbs less than the wall clock)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def parse_args(extra):
    """--bin (default build/release/bin) and the script's own options."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
    extra(parser)
    return parser.parse_args()


def other_bin_option(parser):
    """--other-bin DIR: another build's bin folder (say the tree before a
    change), whose sealhost is timed beside this one in the same rounds."""
    parser.add_argument("--other-bin", metavar="DIR",
                        help="another build's bin folder, timed beside this one in the same alternating rounds")


def builds_text(this_seconds, other_seconds, this_cpu=None, other_cpu=None):
    """The other build's line of a comparison: its median seconds and the
    median over the rounds of other / this (time, and the service's CPU time
    when given), each list holding one figure a round."""
    text = (f"other build {statistics.median(other_seconds):7.3f} s: ratio other / this "
            f"{statistics.median(o / t for t, o in zip(this_seconds, other_seconds)):.3f}")
    if this_cpu and other_cpu:
        ratios = [o / t for t, o in zip(this_cpu, other_cpu) if t > 0]
        text += (f", CPU time {statistics.median(this_cpu):.3f} s and {statistics.median(other_cpu):.3f} s"
                 + (f": ratio {statistics.median(ratios):.3f}" if ratios else ""))
    return text


class LoopbackPort:
    """A port that this process listens on at both 127.0.0.1 and ::1 (unless
    IPv6 is off), so that a loopback page origin on it, `origin` (http://localhost:PORT),
    is served by the benchmark's own user on every address `localhost` names.
    Nothing is accepted: the listening sockets alone answer the service's owner check."""

    def __init__(self):
        for _ in range(100):
            sockets = []
            try:
                v4 = socket.socket(socket.AF_INET)
                sockets.append(v4)
                v4.bind(("127.0.0.1", 0))
                self.port = v4.getsockname()[1]
                try:
                    v6 = socket.socket(socket.AF_INET6)
                except OSError:  # no IPv6 here: ::1 is no address of localhost's
                    v6 = None
                if v6 is not None:
                    sockets.append(v6)
                    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    try:
                        v6.bind(("::1", self.port))
                    except OSError as e:
                        if e.errno != errno.EADDRNOTAVAIL:
                            raise
                        sockets.remove(v6)  # ::1 off: no socket here can take it
                        v6.close()
                for s in sockets:
                    s.listen(8)
                self.sockets = sockets
                self.origin = f"http://localhost:{self.port}"
                return
            except OSError:
                for s in sockets:
                    s.close()
        raise RuntimeError("no port free on both 127.0.0.1 and ::1")

    def close(self):
        for s in self.sockets:
            s.close()


def body_options(parser):
    """--mib (the body's size) and --rounds, the options of the body benchmarks."""
    parser.add_argument("--mib", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)


def run_client(bin_dir, port, root_pem, request, count, expect=None, tls=None):
    """Sends `request` (bytes) `count` times, each on a new TLS connection,
    with the C client (TLS version `tls`, "1.2" or "1.3", or the server's
    pick); returns the seconds they took."""
    with tempfile.NamedTemporaryFile(prefix="sealhost-bench-request-") as f:
        f.write(request)
        f.flush()
        args = [os.path.join(bin_dir, "..", "tests-bin", "tls_client")]
        if tls is not None:
            args += ["--tls", tls]
        args += [str(port), root_pem, f.name, str(count)]
        if expect is not None:
            args.append(expect)
        done = subprocess.run(args, check=True, capture_output=True, text=True)
    return float(done.stdout.split()[1])


def peak_against_body(bin_dir, send, body_size):
    """A fresh service's peak memory (VmHWM) while `send(port, root_pem)` makes
    its request, beyond what it held after one small request, against
    `body_size`: (that ratio, the peak KiB, the KiB before)."""
    fresh = Sealhost(bin_dir)
    try:
        root = os.path.join(fresh.cert, "serverroot.pem")
        run_client(bin_dir, fresh.port, root, b"GET /GetVersion HTTP/1.1\r\n\r\n", 1)
        before = fresh.rss_kib()
        send(fresh.port, root)
        peak = fresh.peak_kib()
        return (peak - before) / (body_size / 1024), peak, before
    finally:
        fresh.stop()


def alternating_rounds(steps, rounds):
    """Times each of `steps` (callables) once a round, in `rounds` rounds
    whose order reverses every other round, so that neither side always goes
    first and a change in the machine's load weighs on all alike; returns a
    list of rounds, each the seconds of every step in the order given."""
    results = []
    for r in range(max(1, rounds)):
        seconds = [0.0] * len(steps)
        order = range(len(steps)) if r % 2 == 0 else reversed(range(len(steps)))
        for i in order:
            begin = time.perf_counter()
            steps[i]()
            seconds[i] = time.perf_counter() - begin
        results.append(seconds)
    return results


def goal_text(ratio, goal, at_least=True):
    """" (goal >= 0.50: met)" and the like; empty without a goal."""
    if goal is None:
        return ""
    met = ratio >= goal if at_least else ratio <= goal
    return f" (goal {'>=' if at_least else '<='} {goal:.2f}: {'met' if met else 'MISSED'})"


def client_context(root_pem):
    """A TLS client context that trusts the service's root."""
    return ssl.create_default_context(cafile=root_pem)


def answer_pieces(context, port, data):
    """One request on a new TLS connection; yields the answer's bytes as they
    arrive, to the end of the connection."""
    with socket.create_connection(("127.0.0.1", port)) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(data)
            while True:
                try:
                    chunk = tls.recv(65536)
                except (ssl.SSLEOFError, ConnectionResetError):
                    break
                if not chunk:
                    break
                yield chunk


def request(context, port, data):
    """One request on a new TLS connection; returns the whole answer."""
    return b"".join(answer_pieces(context, port, data))


def save_answer_body(context, port, data, path):
    """One request on a new TLS connection; writes the answer's body, the bytes
    after its head (lines ended by LF or CRLF) as they came, to the file `path`
    and returns their count."""
    head = b""
    size = None
    with open(path, "wb") as f:
        for chunk in answer_pieces(context, port, data):
            if size is None:
                head += chunk
                end = re.search(rb"\r?\n\r?\n", head)
                if not end:
                    continue
                if not head.startswith(b"HTTP/1.1 200 OK"):
                    raise RuntimeError(f"unexpected answer: {head[:200]!r}")
                chunk, size = head[end.end():], 0
            f.write(chunk)
            size += len(chunk)
    if size is None:
        raise RuntimeError(f"answer without a head: {head[:200]!r}")
    return size
