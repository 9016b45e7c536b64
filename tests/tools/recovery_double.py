#!/usr/bin/python3
"""A stand-in for the password recovery service, for tests.

Speaks real HTTPS on 127.0.0.1 with a certificate from a test CA made at start-up, answers
by script and records every request. A second HTTPS listener presents a certificate from
another CA, which no client is told to trust.

On start it prints one JSON line on standard output:
  {"port": P, "untrusted_port": U, "ca_pem": "<file>", "ca_der_base64": "<text>"}
and serves until standard input closes (the test process that started it ended), until
POST /__control/shutdown, or until --max-seconds passes.

Control requests go to the trusted listener, are POSTs (the client under test only sends
POSTs) and are never recorded:
  /__control/script    body: a JSON list of answers, used one per request, in order; when
                       the list is empty the answer is 200 {"ok":true}. An answer:
                       {"status": 200, "body": "...", "delay_ms": 0,
                        "stall_after": null, "stall_ms": 0}
                       delay_ms waits before the status line; with stall_after the first
                       that many bytes of the body are sent, then it waits stall_ms.
                       "trickle_headers_ms": N or "trickle_body_ms": N sends the status
                       line and headers, or the body, one byte at a time, N ms apart: a
                       peer that never lets a single read wait long, yet takes as long as
                       it likes in all.
  /__control/requests  answers the JSON list of recorded requests:
                       {"method", "path", "headers": [[name, value], ...], "body"}
  /__control/reset     forgets the script and the record.
  /__control/shutdown
Only Debian's python3 standard library and python3-cryptography are used.
"""

import argparse
import base64
import datetime
import http.server
import json
import os
import ssl
import sys
import tempfile
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
import ipaddress


def make_ca(name):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(subject)
        .issuer_name(subject)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
        .sign(key, hashes.SHA256())
    )
    return key, cert


def make_server_cert(ca_key, ca_cert, directory, stem):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
        .issuer_name(ca_cert.subject)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.SubjectAlternativeName([
            x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
            x509.DNSName("localhost"),
            # Wine's certificate check compares the host only with DNS names, also for an
            # address; OpenSSL matches the IP entry above.
            x509.DNSName("127.0.0.1"),
        ]), critical=False)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )
    cert_file = os.path.join(directory, stem + "-cert.pem")
    key_file = os.path.join(directory, stem + "-key.pem")
    with open(cert_file, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_file, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_file, key_file


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.script = []
        self.requests = []
        self.stop = threading.Event()


STATE = State()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RecoveryDouble"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body, content_type="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        self._record(b"")
        self._answer()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(min(length, 1 << 20)) if length > 0 else b""
        if self.path.startswith("/__control/"):
            self._control(body)
            return
        self._record(body)
        self._answer()

    def _record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        }
        with STATE.lock:
            STATE.requests.append(entry)

    def _control(self, body):
        name = self.path[len("/__control/"):]
        if name == "script":
            answers = json.loads(body.decode("utf-8"))
            with STATE.lock:
                STATE.script = list(answers)
            self._send(200, "{}")
        elif name == "requests":
            with STATE.lock:
                text = json.dumps(STATE.requests)
            self._send(200, text)
        elif name == "reset":
            with STATE.lock:
                STATE.script = []
                STATE.requests = []
            self._send(200, "{}")
        elif name == "shutdown":
            self._send(200, "{}")
            STATE.stop.set()
        else:
            self._send(404, "{}")

    def _answer(self):
        with STATE.lock:
            answer = STATE.script.pop(0) if STATE.script else {}
        status = int(answer.get("status", 200))
        body = answer.get("body", '{"ok":true}').encode("utf-8")
        content_type = answer.get("content_type", "application/json")
        time.sleep(min(float(answer.get("delay_ms", 0)), 60000) / 1000.0)
        if "trickle_headers_ms" in answer or "trickle_body_ms" in answer:
            self._trickle(status, body, content_type, answer)
            return
        stall_after = answer.get("stall_after")
        if stall_after is None:
            self._send(status, body, content_type)
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:int(stall_after)])
        self.wfile.flush()
        time.sleep(min(float(answer.get("stall_ms", 0)), 60000) / 1000.0)
        self.wfile.write(body[int(stall_after):])
        self.wfile.flush()
        self.close_connection = True


    def _trickle(self, status, body, content_type, answer):
        head = (f"HTTP/1.1 {status} {self.responses.get(status, ('',))[0]}\r\n"
                f"Content-Type: {content_type}\r\n"
                f"Content-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n").encode("ascii")
        self.close_connection = True
        for part, key in ((head, "trickle_headers_ms"), (body, "trickle_body_ms")):
            pause = min(float(answer.get(key, 0)), 60000) / 1000.0
            if not pause:
                self.wfile.write(part)
                self.wfile.flush()
                continue
            for i in range(len(part)):
                time.sleep(pause)
                self.wfile.write(part[i:i + 1])
                self.wfile.flush()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        # The handshake happens in the handler's thread, so a client that never finishes
        # it (or refuses the certificate) cannot hold up the accept loop.
        self.socket = context.wrap_socket(self.socket, server_side=True,
                                          do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # Refused handshakes and clients that gave up early are part of the tests.
        pass


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-seconds", type=float, default=1800)
    parser.add_argument("--port", type=int, default=0,
                        help="port of the trusted listener (the loopback test build's fixed one); 0: any")
    args = parser.parse_args()

    directory = tempfile.mkdtemp(prefix="zv-recovery-double-")
    stamp = base64.b32encode(os.urandom(5)).decode()
    ca_key, ca_cert = make_ca("Zorvane test CA " + stamp)
    other_key, other_cert = make_ca("Zorvane untrusted test CA " + stamp)
    trusted_context = tls_context(*make_server_cert(ca_key, ca_cert, directory, "trusted"))
    # A fixed port may still be held for a minute by connections a previous service closed
    # first (TIME-WAIT); the test that starts this double waits for them.
    deadline = time.monotonic() + (90 if args.port else 0)
    while True:
        try:
            trusted = Server(trusted_context, args.port)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(1)
    untrusted = Server(tls_context(*make_server_cert(other_key, other_cert, directory, "untrusted")))
    ca_pem = os.path.join(directory, "ca.pem")
    with open(ca_pem, "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))

    for server in (trusted, untrusted):
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                         daemon=True).start()

    def watch_stdin():
        # The starting test holds the other end; its exit closes it.
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        STATE.stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()

    print(json.dumps({
        "port": trusted.server_address[1],
        "untrusted_port": untrusted.server_address[1],
        "ca_pem": ca_pem,
        "ca_der_base64": base64.b64encode(
            ca_cert.public_bytes(serialization.Encoding.DER)).decode(),
    }), flush=True)

    STATE.stop.wait(args.max_seconds)
    trusted.shutdown()
    untrusted.shutdown()
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))
    os.rmdir(directory)


if __name__ == "__main__":
    main()
