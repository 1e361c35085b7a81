#!/usr/bin/env python3
"""Times "/PelAttachedVerify" "PortGrade" 1 of a large attached package (100
MiB of random letters and digits by default, RSA 2048, SHA-256, signed
attributes) as `openssl cms -sign -nodetach` writes it (DER) and as `openssl
cms -sign -stream` writes it (BER, which "PortGrade" 1 writes again in
definite form before CryptoAPI reads it), beside `openssl cms -verify` of the
same package from a file in the page cache, in alternating rounds (which side
goes first alternates too). Prints for each form the median of the ratio
openssl time / service time. With --other-bin (another build's bin folder,
say one without a change), that build's service is timed too, in the same
alternating rounds, and the medians of the ratios other / this of the time
and of the service's CPU time (user and system, from /proc, which a loaded
machine disturbs less) are printed.

  bench/operations_sign/attached_verify_requests.py [--bin build/release/bin] [--other-bin DIR]
      [--mib 100] [--rounds 5]
"""

import base64
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
sys.path.insert(0, HERE)
import sealhost_bench as sb  # noqa: E402
from big_value_memory import random_text  # noqa: E402
from detached_sign_requests import form, post  # noqa: E402


def start_trusting(bin_dir, cert):
    """A service whose user's ROOT store holds `cert`, and a function that
    sends one request on a new TLS connection and returns the answer."""
    service = sb.Sealhost(bin_dir)
    try:
        home = os.path.join(service.tmp.name, "home")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
                   CORVANE_MACHINE_DIR=f"{home}/machine")
        subprocess.run([os.path.join(bin_dir, "corvane-certmgr"), "import", "--store", "ROOT", "--trust-root", cert], check=True,
                       env=env, capture_output=True)
        context = sb.client_context(os.path.join(service.cert, "serverroot.pem"))
    except BaseException:
        service.stop()
        raise
    return service, lambda request: sb.request(context, service.port, request)


def main():
    def options(parser):
        sb.other_bin_option(parser)
        sb.body_options(parser)
    args = sb.parse_args(options)
    with tempfile.TemporaryDirectory(prefix="sealhost-bench-verify-") as folder:
        run = lambda command: subprocess.run(command, shell=True, check=True, capture_output=True, cwd=folder)
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=Verify")
        with open(os.path.join(folder, "content"), "wb") as f:
            f.write(random_text(args.mib << 20))
        sign = "openssl cms -sign -nodetach -binary -md sha256 -outform DER -in content -signer cert.pem -inkey key.pem"
        run(f"{sign} -out package.der && {sign} -stream -out package.ber && rm content")
        cert = os.path.join(folder, "cert.pem")
        services = [start_trusting(os.path.abspath(args.bin), cert)]
        try:
            if args.other_bin:
                services.append(start_trusting(os.path.abspath(args.other_bin), cert))
            print(f"/PelAttachedVerify PortGrade 1 of {args.mib} MiB beside openssl cms -verify; "
                  f"{args.rounds} alternating rounds, medians")
            for form_name in ("der", "ber"):
                path = os.path.join(folder, f"package.{form_name}")
                with open(path, "rb") as f:
                    text = base64.urlsafe_b64encode(f.read()).decode()
                request = post("/PelAttachedVerify", form([("PortGrade", "1"), ("signedMsg", text)]))
                del text

                cpu = [[] for _ in services]

                def ours(i):
                    service, ask = services[i]

                    def step():
                        before = service.cpu_seconds()
                        answer = ask(request)
                        cpu[i].append(service.cpu_seconds() - before)
                        if b'"errorCode":"0"' not in answer:
                            raise RuntimeError(f"unexpected answer: {answer[:300]!r}")
                    return step

                def theirs():
                    subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                    "-CAfile", cert, "-out", os.devnull], check=True, capture_output=True)

                steps = [ours(i) for i in range(len(services))] + [theirs]
                rounds = sb.alternating_rounds(steps, args.rounds)
                this = statistics.median(r[0] for r in rounds)
                peer = statistics.median(r[-1] for r in rounds)
                ratio = statistics.median(r[-1] / r[0] for r in rounds)
                line = (f"  {form_name.upper()}: service {this:7.3f} s, openssl cms -verify {peer:7.3f} s: "
                        f"ratio openssl / service {ratio:.3f}")
                if len(services) > 1:
                    line += "; " + sb.builds_text([r[0] for r in rounds], [r[1] for r in rounds], cpu[0], cpu[1])
                print(line, flush=True)
        finally:
            for service, _ in services:
                service.stop()


if __name__ == "__main__":
    main()
