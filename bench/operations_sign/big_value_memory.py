#!/usr/bin/env python3
"""The service's peak memory (VmHWM) for every operation of the signing
route table that takes a large value: signing, verification, raw signing,
envelopes, hashing, Base64, form sealing and opening, the DefaultDN forms,
each with a value of --mib MiB (random letters and digits, so that nothing
compresses), a fresh service per operation, its stores filled with the test
PKI (RSA keys in MY, a peer in the address book). Prints the peak beyond the
memory the service held before the request, as a multiple of the request
body (goal: at most 3), and of a request whose large value no operation
reads (goal: at most 2). The inputs of verification and opening are the
service's own outputs, made by a first service.

  bench/operations_sign/big_value_memory.py [--bin build/release/bin] [--mib 100] [--only PATH...]
"""

import base64
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
import sealhost_bench as sb  # noqa: E402

STORE_SCRIPT = os.path.join(HERE, "..", "..", "tests", "operations_sign", "make_store_user.sh")
LISTED = "MY,AddressBook,my"  # 0 Sign User, 1 Exchange User, 5 Address Book Peer, 7 Exchange User as "my"
AES256 = "2.16.840.1.101.3.4.1.42"


def quote_twice(value):
    """Percent-encoding twice of a value of letters, digits, "-", "_" and "="."""
    return value.replace(b"=", b"%253D")


def form(fields):
    return b"&".join(k.encode() + b"=" + quote_twice(v if isinstance(v, bytes) else v.encode()) for k, v in fields)


def post(path, body):
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


def random_text(size):
    raw = base64.b64encode(os.urandom(size * 3 // 4 + 3))
    return raw.translate(bytes.maketrans(b"+/=", b"xyz"))[:size]


def install_store(service, bin_dir, pki):
    home = os.path.join(service.tmp.name, "home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               CORVANE_MACHINE_DIR=f"{home}/machine")
    subprocess.run(["bash", STORE_SCRIPT, pki, os.path.join(bin_dir, "corvane-certmgr")], check=True, env=env,
                   capture_output=True)


def ask(service, request):
    """The answer's JSON body (the service's first answer object), read with Python's TLS client."""
    context = ssl.create_default_context(cafile=os.path.join(service.cert, "serverroot.pem"))
    with socket.create_connection(("127.0.0.1", service.port)) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(request)
            chunks = []
            while True:
                chunk = tls.recv(1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
    answer = b"".join(chunks)
    body = answer[answer.index(b"\n\n") + 2:]
    return json.loads(body)[0]


def prepared(bin_dir, pki):
    service = sb.Sealhost(bin_dir)
    install_store(service, bin_dir, pki)
    root = os.path.join(service.cert, "serverroot.pem")
    sb.run_client(bin_dir, service.port, root, post("/PelSetCertsListInfoCache", form([("IsStore", "true")])), 1)
    sb.run_client(bin_dir, service.port, root, post("/PelGetCertsListInfo", form([("CertStore", LISTED)])), 1,
                  "Sign%2520User")
    return service


def form_text(value):
    return b"01" + b"%031d" % len(value) + value


def cases(text, form_value, made):
    sign = [("CertIndex", "0"), ("DigestArithmetic", "SHA256")]
    return [
        ("/PortRight (parse only)", "/PortRight", [("data", text)]),
        ("/PelBase64Encode", "/PelBase64Encode", [("PlainText", text)]),
        ("/PelBase64Decode", "/PelBase64Decode", [("PlainText", made["base64"])]),
        ("/PelHashAndBase64Encode SHA256", "/PelHashAndBase64Encode",
         [("DigestArithmetic", "SHA256"), ("PlainText", text)]),
        ("/PelHashAndBase64Encode SM3", "/PelHashAndBase64Encode", [("DigestArithmetic", "SM3"), ("PlainText", text)]),
        ("/PelDetachedSign 1", "/PelDetachedSign", [("PortGrade", "1"), *sign, ("PlainText", text)]),
        ("/PelDetachedSign 2", "/PelDetachedSign", [("PortGrade", "2"), *sign, ("PlainText", text)]),
        ("/PelAttachedSign 1", "/PelAttachedSign", [("PortGrade", "1"), *sign, ("PlainText", text)]),
        ("/PelAttachedSign 2", "/PelAttachedSign", [("PortGrade", "2"), *sign, ("PlainText", text)]),
        ("/PelDetachedVerify 1", "/PelDetachedVerify",
         [("PortGrade", "1"), ("signedMsg", made["detached"]), ("PlainText", text)]),
        ("/PelDetachedVerify 2", "/PelDetachedVerify",
         [("PortGrade", "2"), ("signedMsg", made["detached"]), ("PlainText", text)]),
        ("/PelAttachedVerify 1", "/PelAttachedVerify", [("PortGrade", "1"), ("signedMsg", made["attached"])]),
        ("/PelAttachedVerify 2", "/PelAttachedVerify", [("PortGrade", "2"), ("signedMsg", made["attached"])]),
        ("/PelRawSign", "/PelRawSign", [*sign, ("PlainText", text)]),
        ("/PelRawVerify", "/PelRawVerify", [*sign, ("signedMsg", made["raw"]), ("PlainText", text)]),
        ("/PelEncryptedEnvelop", "/PelEncryptedEnvelop",
         [("CertIndex", "1"), ("SymmetryArithmetic", AES256), ("PlainText", text)]),
        ("/PelDecryptEnvelop", "/PelDecryptEnvelop", [("envelopedMsg", made["envelope"])]),
        ("/PelEncryptedSignEnvelop", "/PelEncryptedSignEnvelop",
         [("SignCertIndex", "0"), ("EncryptCertIndex", "7"), ("DigestArithmetic", "SHA256"),
          ("SymmetryArithmetic", AES256), ("PlainText", text)]),
        ("/PelDecryptSignEnvelop", "/PelDecryptSignEnvelop", [("envelopedMsg", made["signedEnvelope"])]),
        ("/PelFormFileSign", "/PelFormFileSign", [("PortGrade", "2"), *sign, ("PlainText", form_value)]),
        ("/PelFormFileVerify", "/PelFormFileVerify", [("PortGrade", "2"), ("signedMsg", made["formSigned"])]),
        ("/PelFormFileEncryptedEnvelop", "/PelFormFileEncryptedEnvelop",
         [("CertIndex", "1"), ("SymmetryArithmetic", AES256), ("PlainText", form_value)]),
        ("/PelFormFileDecryptedEnvelop", "/PelFormFileDecryptedEnvelop", [("envelopedMsg", made["formEnvelope"])]),
        ("/PelFormFileEncryptedSignEnvelop", "/PelFormFileEncryptedSignEnvelop",
         [("SignCertIndex", "0"), ("EncryptCertIndex", "7"), ("DigestArithmetic", "SHA256"),
          ("SymmetryArithmetic", AES256), ("PlainText", form_value)]),
        ("/PelFormFileDecryptedSignEnvelop", "/PelFormFileDecryptedSignEnvelop",
         [("envelopedMsg", made["formSignedEnvelope"])]),
        ("/PelDetachedSignDefaultDN", "/PelDetachedSignDefaultDN",
         [("PortGrade", "2"), ("CertStoreType", "1"), ("CertStore", "MY"), ("defultDN", "CN=Sign User"),
          ("DigestArithmetic", "SHA256"), ("PlainText", text)]),
        ("/PelAttachedSignDefaultDN", "/PelAttachedSignDefaultDN",
         [("PortGrade", "1"), ("CertStore", "MY"), ("defultDN", "CN=Sign User"), ("DigestArithmetic", "SHA256"),
          ("PlainText", text)]),
        ("/PelRawSignDefaultDN", "/PelRawSignDefaultDN",
         [("CertStore", "MY"), ("defultDN", "CN=Sign User"), ("DigestArithmetic", "SHA256"), ("PlainText", text)]),
        ("/PelEncryptedEnvelopDefaultDN", "/PelEncryptedEnvelopDefaultDN",
         [("CertStore", "AddressBook"), ("defultDN", "Peer"), ("SymmetryArithmetic", AES256), ("PlainText", text)]),
    ]


def make_inputs(bin_dir, pki, text, form_value):
    """The inputs of verification and opening: the service's own outputs."""
    service = prepared(bin_dir, pki)
    sign = [("CertIndex", "0"), ("DigestArithmetic", "SHA256")]
    envelope = [("SymmetryArithmetic", AES256)]
    signed_envelope = [("SignCertIndex", "0"), ("EncryptCertIndex", "7"), ("DigestArithmetic", "SHA256"), *envelope]

    def value(path, fields, key):
        answer = ask(service, post(path, form(fields)))
        if answer.get("errorCode") != "0":
            raise RuntimeError(f"{path}: {str(answer)[:200]}")
        return answer[key].encode()

    try:
        return {
            "base64": value("/PelBase64Encode", [("PlainText", text)], "TextData"),
            "detached": value("/PelDetachedSign", [("PortGrade", "2"), *sign, ("PlainText", text)], "signedData"),
            "attached": value("/PelAttachedSign", [("PortGrade", "2"), *sign, ("PlainText", text)], "signedData"),
            "raw": value("/PelRawSign", [*sign, ("PlainText", text)], "signedData"),
            "envelope": value("/PelEncryptedEnvelop", [("CertIndex", "1"), *envelope, ("PlainText", text)],
                              "envelopedMsg"),
            "signedEnvelope": value("/PelEncryptedSignEnvelop", [*signed_envelope, ("PlainText", text)],
                                    "envelopedMsg"),
            "formSigned": value("/PelFormFileSign", [("PortGrade", "2"), *sign, ("PlainText", form_value)],
                                "signedData"),
            "formEnvelope": value("/PelFormFileEncryptedEnvelop",
                                  [("CertIndex", "1"), *envelope, ("PlainText", form_value)], "envelopedMsg"),
            "formSignedEnvelope": value("/PelFormFileEncryptedSignEnvelop",
                                        [*signed_envelope, ("PlainText", form_value)], "envelopedMsg"),
        }
    finally:
        service.stop()


def main():
    def options(parser):
        parser.add_argument("--mib", type=int, default=100, help="size of the large value")
        parser.add_argument("--only", nargs="*", help="names of the operations to measure (all by default)")
    args = sb.parse_args(options)
    bin_dir = os.path.abspath(args.bin)
    size = args.mib << 20
    text = random_text(size)
    # A form packet holds values of at most 99,999,999 bytes.
    form_value = form_text(text[:min(size, 99_000_000)])
    with tempfile.TemporaryDirectory(prefix="sealhost-bench-pki-") as pki:
        made = make_inputs(bin_dir, pki, text, form_value)
        for name, path, fields in cases(text, form_value, made):
            if args.only and name not in args.only and path not in args.only:
                continue
            body = form(fields)
            request = post(path, body)
            service = prepared(bin_dir, pki)
            try:
                root = os.path.join(service.cert, "serverroot.pem")
                sb.run_client(bin_dir, service.port, root, post("/GetVersion", b""), 1)
                before = service.rss_kib()
                answer = ask(service, request)
                peak = service.peak_kib()
                if answer.get("errorCode") != "0":
                    raise RuntimeError(f"{name}: {str(answer)[:200]}")
                goal = 2 if path == "/PortRight" else 3
                print(f"peak memory {name:36s} {(peak - before) / (len(body) / 1024):5.2f} x the body "
                      f"(goal {goal}; body {len(body) >> 20} MiB, peak {peak >> 10} MiB, {before >> 10} MiB before)",
                      flush=True)
            finally:
                service.stop()


if __name__ == "__main__":
    main()
