"""Real parts around zorvane-recovery for its tests and its load benchmark.

- A TLS certificate for 127.0.0.1 from a test CA made here (the same maker as the client's
  test double).
- An SMTP sink (aiosmtpd) that keeps every message it receives.
- A throw-away PostgreSQL cluster, created, started and removed here, run as an unprivileged
  user (PostgreSQL refuses to run as root).
- The service itself, started with a configuration written here, on loopback, with a clock
  offset file the tests can move.
- nginx with the shipped site configuration (service/nginx/zorvane-recovery.conf) in front of
  it: the same file with only its port, certificate and upstream changed, run as an
  unprivileged user.
Only Debian's python3 packages are used.
"""
import base64
import email
import email.policy
import http.client
import json
import os
import pwd
import re
import secrets
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "tools"))
import recovery_double  # noqa: E402  (the CA and certificate makers)
import recovery_protocol  # noqa: E402  (the path, names and sizes the program and service are built with)

API = recovery_protocol.PATH


class MissingTool(Exception):
    """A tool the tests need is not installed."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_tls(directory):
    """Returns (ca_pem, cert_file, key_file) for a server on 127.0.0.1."""
    ca_key, ca_cert = recovery_double.make_ca("Zorvane recovery service test CA " + secrets.token_hex(4))
    cert_file, key_file = recovery_double.make_server_cert(ca_key, ca_cert, str(directory), "service")
    os.chmod(key_file, 0o600)
    ca_pem = Path(directory) / "service-ca.pem"
    from cryptography.hazmat.primitives import serialization
    ca_pem.write_bytes(ca_cert.public_bytes(serialization.Encoding.PEM))
    return str(ca_pem), cert_file, key_file


def ca_der_base64(ca_pem):
    """The CA certificate as base64 DER (what trust_ca.exe adds to a Wine prefix)."""
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    cert = x509.load_pem_x509_certificate(Path(ca_pem).read_bytes())
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()


def device_id():
    return secrets.token_hex(recovery_protocol.DEVICE_ID_DIGITS // 2)


def file_id():
    return secrets.token_hex(recovery_protocol.FILE_ID_DIGITS // 2)


def recovery_secret():
    return base64.urlsafe_b64encode(secrets.token_bytes(recovery_protocol.RECOVERY_SECRET_BYTES)).rstrip(b"=").decode()


# ---------------------------------------------------------------------------------------
class SmtpSink:
    """An SMTP server on loopback that keeps every message, for reading the codes."""

    def __init__(self):
        try:
            from aiosmtpd.controller import Controller
        except ImportError as e:
            raise MissingTool("python3-aiosmtpd is not installed") from e
        self.messages = []  # (recipients, email.message.EmailMessage)
        # Messages to these addresses (lower case) are kept, then refused with a temporary
        # error: a server that read the message and still reports failure.
        self.failing = set()
        self.cond = threading.Condition()
        sink = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
                recipients = [r.lower() for r in envelope.rcpt_tos]
                with sink.cond:
                    sink.messages.append((recipients, msg))
                    sink.cond.notify_all()
                    if sink.failing.intersection(recipients):
                        return "451 4.3.0 try again later"
                return "250 OK"

        self.port = free_port()
        self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port)
        self.controller.start()

    def stop(self):
        self.controller.stop()

    def count(self, to):
        with self.cond:
            return sum(1 for rcpt, _ in self.messages if to.lower() in rcpt)

    def count_mailbox(self, mailbox):
        """Messages to any spelling of mailbox: letter case and plus tags folded."""
        def folded(address):
            local, _, domain = address.lower().rpartition("@")
            return local.split("+", 1)[0] + "@" + domain
        with self.cond:
            return sum(1 for rcpt, _ in self.messages if folded(mailbox) in map(folded, rcpt))

    def wait_message(self, to, after=0, timeout=10):
        """The first message to `to` beyond the first `after` ones."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [m for rcpt, m in self.messages if to.lower() in rcpt]
                if len(found) > after:
                    return found[after]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no mail to {to} within {timeout} s")
                self.cond.wait(left)

    def wait_code(self, to, after=0):
        msg = self.wait_message(to, after)
        body = msg.get_content()
        codes = re.findall(r"^\s*(\d{6})\s*$", body, re.M)
        assert len(codes) == 1, body
        return codes[0], msg


# ---------------------------------------------------------------------------------------
def _postgres_bin():
    found = sorted(Path("/usr/lib/postgresql").glob("*/bin/initdb"))
    if not found:
        raise MissingTool("PostgreSQL server (Debian package postgresql) is not installed")
    return found[-1].parent


class PostgresCluster:
    """A throw-away cluster listening on 127.0.0.1 with password (SCRAM) login."""

    USER = "zorvane"

    def __init__(self):
        self.bin = _postgres_bin()
        self.psql = shutil.which("psql") or str(self.bin / "psql")
        self.dir = Path(tempfile.mkdtemp(prefix="zv-pg-"))
        self.data = self.dir / "data"
        self.port = free_port()
        self.password = secrets.token_urlsafe(18)
        self.password_file = self.dir / "pg-password"
        self.password_file.write_text(self.password + "\n")
        os.chmod(self.password_file, 0o600)
        # PostgreSQL will not run as root: the cluster belongs to `nobody` then.
        self.run_as = []
        if os.geteuid() == 0:
            runuser = shutil.which("runuser") or "/usr/sbin/runuser"
            self.run_as = [runuser, "-u", "nobody", "--"]
            os.chown(self.dir, pwd.getpwnam("nobody").pw_uid, -1)
        pwfile = self.dir / "initdb-password"
        pwfile.write_text(self.password + "\n")
        if self.run_as:
            os.chown(pwfile, pwd.getpwnam("nobody").pw_uid, -1)
        os.chmod(self.dir, 0o711)
        self._run([str(self.bin / "initdb"), "-D", str(self.data), "-U", self.USER, "--pwfile", str(pwfile),
                   "--auth=scram-sha-256", "-E", "UTF8", "--no-sync"])
        pwfile.unlink()
        self._run([str(self.bin / "pg_ctl"), "-D", str(self.data), "-l", str(self.data / "server.log"), "-w",
                   "-o", f"-p {self.port} -k {self.data} -c listen_addresses=127.0.0.1 -c fsync=off "
                         f"-c max_connections=200", "start"])
        self.databases = 0

    def _run(self, cmd):
        r = subprocess.run(self.run_as + cmd, capture_output=True, text=True, cwd="/")
        if r.returncode != 0:
            raise RuntimeError(f"{cmd[0]} failed: {r.stdout}{r.stderr}")

    def sql(self, statement, database="postgres"):
        env = dict(os.environ, PGPASSWORD=self.password)
        r = subprocess.run([self.psql, "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(self.port),
                            "-U", self.USER, "-d", database, "-c", statement],
                           capture_output=True, text=True, env=env)
        if r.returncode != 0:
            raise RuntimeError(f"psql failed: {r.stderr}")
        return r.stdout

    def new_database(self):
        self.databases += 1
        name = f"recovery_{self.databases}_{secrets.token_hex(3)}"
        self.sql(f"CREATE DATABASE {name}")
        return name

    def conninfo(self, database):
        return f"host=127.0.0.1 port={self.port} user={self.USER} dbname={database}"

    def restart(self):
        # -l as at the start: a server writing to our pipe would keep it open forever.
        self._run([str(self.bin / "pg_ctl"), "-D", str(self.data), "-l", str(self.data / "server.log"), "-m", "fast",
                   "-w", "restart"])

    def stop(self):
        try:
            self._run([str(self.bin / "pg_ctl"), "-D", str(self.data), "-m", "immediate", "-w", "stop"])
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------------------------------
def reply_complete(data):
    """Whether data holds a whole HTTP reply: its head and as many body bytes as its
    Content-Length says (the service closes after each reply, but a client may stop here)."""
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    lengths = [int(line.split(b":")[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")]
    return bool(lengths) and len(body) >= lengths[0]


def end_process(proc):
    """Asks a server to stop, and makes it stop if it does not within 10 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Service:
    """One zorvane-recovery process on loopback over HTTPS."""

    def __init__(self, binary, directory, smtp_port, tls, storage, server_key=None, clock_file=None,
                 extra=None, movable_clock=False, umask=None, plain=False):
        """movable_clock: the test build's clock file (advance()); only that build accepts it.
        plain: plain HTTP behind a reverse proxy on this machine."""
        self.dir = Path(directory)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.ca_pem, cert, key = tls
        self.server_key = server_key or secrets.token_hex(32)
        key_file = self.dir / "server.key"
        key_file.write_text(self.server_key + "\n")
        os.chmod(key_file, 0o600)
        self.clock_file = None
        if movable_clock or clock_file:
            self.clock_file = Path(clock_file) if clock_file else self.dir / "clock-offset"
            if not self.clock_file.exists():
                self.clock_file.write_text("0\n")
        settings = {
            "listen_host": "127.0.0.1",
            "listen_port": "0",
            "tls_cert_file": cert,
            "tls_key_file": key,
            "server_key_file": str(key_file),
            "smtp_host": "127.0.0.1",
            "smtp_port": str(smtp_port),
            "smtp_security": "none",
            "mail_from": "recovery@zorvane.test",
        }
        if self.clock_file:
            settings["clock_offset_file"] = str(self.clock_file)
        if plain:
            # Behind a reverse proxy on this machine: plain HTTP, the proxy's address believed.
            del settings["tls_cert_file"], settings["tls_key_file"]
            settings["trust_forwarded_for"] = "true"
        self.scheme = "http" if plain else "https"
        settings.update(storage)
        settings.update(extra or {})
        self.config = self.dir / "recovery.conf"
        self.config.write_text("".join(f"{k} = {v}\n" for k, v in settings.items()))
        self.log_file = self.dir / "service.log"
        self.log_handle = open(self.log_file, "wb")
        self.proc = subprocess.Popen([binary, "--config", str(self.config)], stdout=self.log_handle,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     umask=-1 if umask is None else umask)
        self.port = self._wait_listening()
        self.context = ssl.create_default_context(cafile=self.ca_pem)

    def _wait_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            m = re.search(r"listening on https?://127\.0\.0\.1:(\d+)", self.log())
            if m:
                return int(m.group(1))
            if self.proc.poll() is not None:
                raise RuntimeError("zorvane-recovery did not start:\n" + self.log())
            time.sleep(0.02)
        raise RuntimeError("zorvane-recovery did not start in time:\n" + self.log())

    def log(self):
        return self.log_file.read_text(errors="replace")

    def wait_log(self, text, timeout=10):
        """The log once it holds text: a request's line is written after its reply."""
        deadline = time.monotonic() + timeout
        while text not in self.log():
            assert time.monotonic() < deadline, f"{text!r} not logged"
            time.sleep(0.02)
        return self.log()

    def connect(self, timeout=30):
        """A new connection as the program makes it (HTTPS, this service's test CA)."""
        if self.scheme == "http":
            return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=timeout)

    def request(self, method, path, body=b"", headers=None, timeout=30):
        """Returns (status, parsed JSON body or None, raw body). headers: a dict, or a list of
        (name, value) pairs, which may repeat a name."""
        conn = self.connect(timeout)
        try:
            conn.putrequest(method, path)
            pairs = list(headers.items()) if isinstance(headers, dict) else list(headers or [])
            for name, value in pairs + [("Content-Length", str(len(body)))]:
                conn.putheader(name, value)
            conn.endheaders(body)
            resp = conn.getresponse()
            raw = resp.read()
        finally:
            conn.close()
        try:
            parsed = json.loads(raw)
        except ValueError:
            parsed = None
        return resp.status, parsed, raw

    def post_raw(self, body, content_type="application/json", headers=(), timeout=30):
        """headers: a dict, or (name, value) pairs, which may repeat a name."""
        if isinstance(body, str):
            body = body.encode()
        extra = list(headers.items()) if isinstance(headers, dict) else list(headers or ())
        return self.request("POST", API, body,
                            [("Content-Type", content_type), ("Accept", "application/json")] + extra, timeout)

    def call(self, action, headers=(), timeout=30, **fields):
        """One API request as the client sends it (headers: extra (name, value) pairs, as a
        proxy in front would add); returns (status, reply). The action and member names the
        tests write are held to the protocol header's."""
        assert action in recovery_protocol.ACTIONS, action
        assert set(fields) <= recovery_protocol.MEMBERS, sorted(fields)
        status, reply, raw = self.post_raw(json.dumps(dict(action=action, **fields), separators=(",", ":")),
                                           headers=headers, timeout=timeout)
        assert reply is not None, raw
        return status, reply

    def advance(self, seconds):
        """Moves the service's clock forward."""
        assert self.clock_file, "started without movable_clock"
        offset = int(self.clock_file.read_text().strip() or 0)
        self.clock_file.write_text(f"{offset + seconds}\n")

    def stop(self):
        end_process(self.proc)
        self.log_handle.close()
        return self.proc.returncode


# ---------------------------------------------------------------------------------------
NGINX_SITE = REPO / "service" / "nginx" / "zorvane-recovery.conf"


def nginx_site(port, cert, key, upstream_port, changes=()):
    """The shipped site configuration for a test: only where it listens, its certificate and
    the service's port differ (and `changes`, more (old, new) pairs, for the benchmark)."""
    text = NGINX_SITE.read_text()
    swaps = [("listen 443 ssl;", f"listen 127.0.0.1:{port} ssl;"),
             ("listen [::]:443 ssl;", ""),
             ("/etc/letsencrypt/live/recovery.example.org/fullchain.pem", str(cert)),
             ("/etc/letsencrypt/live/recovery.example.org/privkey.pem", str(key)),
             ("server 127.0.0.1:8080;", f"server 127.0.0.1:{upstream_port};")] + list(changes)
    for old, new in swaps:
        assert old in text, f"{old!r} is no longer in {NGINX_SITE.name}: update the tests' templating"
        text = text.replace(old, new)
    return text


class Nginx:
    """Debian's nginx with the shipped site in front of a plain-HTTP service, on loopback
    over HTTPS with the test certificate; run as `nobody` when the tests run as root."""

    def __init__(self, tls, upstream_port, workers=1, changes=()):
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.path.exists(binary):
            raise MissingTool("nginx (Debian package nginx) is not installed")
        # Its own folder under /tmp: `nobody` cannot reach into a test's private one.
        self.dir = Path(tempfile.mkdtemp(prefix="zv-nginx-"))
        os.chmod(self.dir, 0o711)
        self.ca_pem, cert, key = tls
        own_cert, own_key = self.dir / "cert.pem", self.dir / "key.pem"
        shutil.copyfile(cert, own_cert)
        shutil.copyfile(key, own_key)
        os.chmod(own_key, 0o600)
        self.port = free_port()
        (self.dir / "site.conf").write_text(nginx_site(self.port, own_cert, own_key, upstream_port, changes))
        d = self.dir
        (d / "nginx.conf").write_text(f"""
worker_processes {workers};
pid {d}/nginx.pid;
error_log {d}/error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    client_body_temp_path {d}/body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    include {d}/site.conf;
}}
""")
        run_as = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for p in [d, own_cert, own_key, d / "site.conf", d / "nginx.conf"]:
                os.chown(p, nobody.pw_uid, nobody.pw_gid)
            run_as = [shutil.which("runuser") or "/usr/sbin/runuser", "-u", "nobody", "--"]
        self.log_handle = open(d / "stderr.log", "wb")
        self.proc = subprocess.Popen(run_as + [binary, "-p", str(d), "-c", str(d / "nginx.conf"), "-e",
                                               str(d / "error.log"), "-g", "daemon off;"],
                                     stdout=self.log_handle, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.context = ssl.create_default_context(cafile=self.ca_pem)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("nginx did not start:\n" + self.log())
                time.sleep(0.05)

    def log(self):
        out = ""
        for name in ("stderr.log", "error.log"):
            try:
                out += (self.dir / name).read_text(errors="replace")
            except FileNotFoundError:
                pass
        return out

    def stop(self):
        end_process(self.proc)
        self.log_handle.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Fronted:
    """A service reached through nginx: the same calls as Service, over nginx's port."""

    def __init__(self, service, nginx):
        self.service, self.nginx = service, nginx
        self.port, self.context, self.scheme = nginx.port, nginx.context, "https"

    connect = Service.connect
    request = Service.request
    post_raw = Service.post_raw
    call = Service.call

    def __getattr__(self, name):
        return getattr(self.service, name)
