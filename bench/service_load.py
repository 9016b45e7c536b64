#!/usr/bin/python3
"""Load benchmark of zorvane-recovery (not a test; run by hand on a quiet machine).

Starts the service on loopback with an SMTP sink, reached two ways: directly over its own
HTTPS, and through the shipped nginx front (service/nginx/zorvane-recovery.conf, with its
per-address caps raised, since every client here comes from 127.0.0.1). Each request is made
on a fresh TLS connection with full certificate checks, as the program does. For 8, 32 and
128 concurrent clients it reports requests per second and p50/p99 latency per action: the
health check, a wrong sign-in code, a registration (of a new folder, by a signed-in device)
and, every tenth request of a client, a sign-in code mail.

Then the same with 32 clients under attack: 500 connections that send nothing, 64 that send
a request head one byte a second and 4 clients pushing endless chunked bodies, all reopened
as soon as they are closed. Normal requests must all succeed with p99 under 1 s; the peak
resident memory of the service (and of nginx) is reported.

  /usr/bin/python3 bench/service_load.py --service build/linux/service/zorvane-recovery \\
      [--seconds 8] [--clients 8,32,128] [--storage sqlite,postgresql] [--fronts direct,nginx]
"""
import argparse
import json
import multiprocessing
import os
import resource
import shutil
import socket
import ssl
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "service"))
import harness  # noqa: E402

ACTIONS = ["health", "verify_login_otp", "register_recovery", "request_login_otp"]
MAIL_ACTIONS = {"request_login_otp"}
EXPECTED = {"health": 200, "verify_login_otp": 400, "register_recovery": 200, "request_login_otp": 200}

# Every client is 127.0.0.1 here: nginx's per-address caps would refuse the load itself.
NGINX_BENCH_CHANGES = [("rate=10r/s", "rate=1000000r/s"), ("burst=40", "burst=1000000"),
                       ("limit_conn zv_recovery_conn 20;", "limit_conn zv_recovery_conn 60000;")]


def request_bytes(action, user):
    """The whole request as the program sends it (and asking to close afterwards)."""
    if action == "health":
        return b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    fields = {"device_id": user["device"], "email": user["email"]}
    if action == "verify_login_otp":
        fields["otp"] = "000000"
    elif action == "register_recovery":
        fields.update(file_id=harness.file_id(), recovery_secret=harness.recovery_secret())
    body = json.dumps(dict(action=action, **fields), separators=(",", ":")).encode()
    return (f"POST {harness.API} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body


def one_request(port, context, action, user):
    """A request on its own fresh TLS connection (full handshake, certificate checked);
    returns (status, milliseconds). Plain sockets: http.client would cost the client more
    time than the server spends."""
    data = request_bytes(action, user)
    t0 = time.perf_counter()
    status = 0
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=15) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                s.sendall(data)
                reply = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
                    if harness.reply_complete(reply):
                        break
                status = int(reply.split(b" ", 2)[1])
    except (OSError, ValueError, IndexError):
        status = 0
    return status, (time.perf_counter() - t0) * 1000


def client_process(port, ca_pem, start_at, deadline, users, out_queue):
    context = ssl.create_default_context(cafile=ca_pem)
    lock = threading.Lock()
    latencies = {a: [] for a in ACTIONS}
    failures = []

    def run(user):
        plan = ["health", "verify_login_otp", "register_recovery"] * 3 + ["request_login_otp"]
        i = 0
        while time.monotonic() < start_at:
            time.sleep(0.005)
        while time.monotonic() < deadline:
            action = plan[i % len(plan)]
            i += 1
            status, ms = one_request(port, context, action, user)
            with lock:
                latencies[action].append(ms)
                if status != EXPECTED[action]:
                    failures.append((action, status))

    threads = [threading.Thread(target=run, args=(u,)) for u in users]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out_queue.put({"latencies": latencies, "failures": failures})


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))]


# ---------------------------------------------------------------------------------------
class Attack:
    """500 silent connections, 64 that trickle a head and 4 endless chunked bodies, each
    reopened when the server closes it; run in a process of its own."""

    def __init__(self, port, ca_pem):
        self.stop = multiprocessing.Event()
        self.proc = multiprocessing.Process(target=Attack.run, args=(port, ca_pem, self.stop))
        self.proc.start()

    def end(self):
        self.stop.set()
        self.proc.join(30)
        if self.proc.is_alive():
            self.proc.kill()

    @staticmethod
    def run(port, ca_pem, stop):
        context = ssl.create_default_context(cafile=ca_pem)

        def connect(tls):
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                return context.wrap_socket(s, server_hostname="127.0.0.1") if tls else s
            except OSError:
                return None

        def silent():
            socks = [None] * 500
            while not stop.is_set():
                for i, s in enumerate(socks):
                    if s is not None:
                        s.setblocking(False)
                        try:
                            if s.recv(1) == b"":
                                s.close()
                                socks[i] = None
                        except BlockingIOError:
                            pass
                        except OSError:
                            s.close()
                            socks[i] = None
                    if socks[i] is None and not stop.is_set():
                        socks[i] = connect(False)
                stop.wait(0.5)
            for s in socks:
                if s:
                    s.close()

        def trickle():
            text = (f"POST {harness.API} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "X-Slow: " + "z" * 4000 + "\r\n").encode()
            socks = [[None, 0] for _ in range(64)]
            while not stop.is_set():
                for entry in socks:
                    if entry[0] is None:
                        entry[0], entry[1] = connect(True), 0
                    if entry[0] is None:
                        continue
                    try:
                        entry[0].sendall(text[entry[1] % len(text):entry[1] % len(text) + 1])
                        entry[1] += 1
                    except OSError:
                        entry[0].close()
                        entry[0] = None
                stop.wait(1)
            for s, _ in socks:
                if s:
                    s.close()

        def chunked():
            block = b"4000\r\n" + b"x" * 0x4000 + b"\r\n"
            while not stop.is_set():
                s = connect(True)
                if s is None:
                    stop.wait(0.1)
                    continue
                try:
                    s.sendall((f"POST {harness.API} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
                               "\r\nTransfer-Encoding: chunked\r\n\r\n").encode())
                    while not stop.is_set():
                        s.sendall(block)
                except OSError:
                    pass
                finally:
                    s.close()

        threads = [threading.Thread(target=silent), threading.Thread(target=trickle)] + \
                  [threading.Thread(target=chunked) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def cpu_seconds(pid):
    """CPU time (user and system) of pid and all its descendants."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except FileNotFoundError:
        return 0.0
    own = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return own + sum(cpu_seconds(int(c)) for c in children)


class MemoryWatch:
    """The peak resident memory of some processes (and their children), sampled."""

    def __init__(self, pids):
        self.pids, self.peak, self.stop = pids, {}, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    @staticmethod
    def rss_kib(pid):
        """Resident KiB of pid and all its descendants (nginx's master and workers)."""
        total = 0
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
            children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
        except FileNotFoundError:
            return total
        return total + sum(MemoryWatch.rss_kib(int(c)) for c in children)

    def run(self):
        while not self.stop.wait(0.1):
            for name, pid in self.pids.items():
                try:
                    self.peak[name] = max(self.peak.get(name, 0), self.rss_kib(pid))
                except (FileNotFoundError, ValueError):
                    pass

    def end(self):
        self.stop.set()
        self.thread.join()
        return self.peak


# ---------------------------------------------------------------------------------------
def make_ecdsa_tls(directory):
    """(ca_pem, cert_file, key_file) with ECDSA P-256 keys, the kind certbot issues by
    default on Debian 12 (the tests' maker makes RSA-2048 ones)."""
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key, key = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Zorvane load benchmark CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .sign(ca_key, hashes.SHA256()))
    cert = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    d = Path(directory)
    (d / "ec-ca.pem").write_bytes(ca.public_bytes(serialization.Encoding.PEM))
    (d / "ec-cert.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    (d / "ec-key.pem").write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                     serialization.NoEncryption()))
    os.chmod(d / "ec-key.pem", 0o600)
    return str(d / "ec-ca.pem"), str(d / "ec-cert.pem"), str(d / "ec-key.pem")


def sign_in_users(svc_call, sink, n):
    users = []
    for i in range(n):
        user = {"device": harness.device_id(), "email": f"load-{i}-{os.urandom(3).hex()}@example.org"}
        assert svc_call("request_login_otp", device_id=user["device"], email=user["email"])[0] == 200
        code, _ = sink.wait_code(user["email"])
        assert svc_call("verify_login_otp", device_id=user["device"], email=user["email"], otp=code)[0] == 200
        users.append(user)
    return users


def run_level(port, ca_pem, users, seconds):
    processes = min(4, len(users))
    queue = multiprocessing.Queue()
    start_at = time.monotonic() + 1.0
    deadline = start_at + seconds
    procs = [multiprocessing.Process(target=client_process,
                                     args=(port, ca_pem, start_at, deadline, users[w::processes], queue))
             for w in range(processes)]
    for p in procs:
        p.start()
    results = [queue.get() for _ in procs]
    for p in procs:
        p.join()
    latencies = {a: [] for a in ACTIONS}
    failures = []
    for r in results:
        for a in ACTIONS:
            latencies[a] += r["latencies"][a]
        failures += r["failures"]
    return latencies, failures, seconds


def report(title, latencies, failures, seconds, extra="", server_cpu=None):
    non_mail = sum(len(v) for a, v in latencies.items() if a not in MAIL_ACTIONS)
    if server_cpu is not None:
        # The clients share the machine: what the server side costs says what it could do
        # with the cores to itself.
        total = sum(len(v) for v in latencies.values())
        per = server_cpu * 1000 / max(1, total)
        extra += (f"; server side (service{' + nginx' if 'nginx' in title else ''}) {per:.2f} CPU ms a request, "
                  f"about {os.cpu_count() * 1000 / per:.0f} requests/s on {os.cpu_count()} free cores")
    every = [ms for a, v in latencies.items() if a not in MAIL_ACTIONS for ms in v]
    print(f"\n== {title}: {non_mail / seconds:.0f} non-mail requests/s (p50 {percentile(every, 50):.1f} ms, "
          f"p99 {percentile(every, 99):.1f} ms), failed {len(failures)}{extra}")
    print(f"   {'action':<20}{'count':>8}{'req/s':>9}{'p50 ms':>9}{'p99 ms':>9}{'max ms':>9}")
    for a in ACTIONS:
        v = latencies[a]
        print(f"   {a:<20}{len(v):>8}{len(v) / seconds:>9.1f}{percentile(v, 50):>9.1f}{percentile(v, 99):>9.1f}"
              f"{max(v) if v else float('nan'):>9.1f}")
    if failures:
        kinds = {}
        for f in failures:
            kinds[f] = kinds.get(f, 0) + 1
        print("   failures:", kinds)
    sys.stdout.flush()


def run_setup(kind, front, args, work, tls, sink, postgres):
    name = f"{kind}-{front}"
    if kind == "sqlite":
        (work / name).mkdir(parents=True, exist_ok=True)
        storage = {"storage": "sqlite", "sqlite_path": str(work / name / "recovery.sqlite")}
    else:
        storage = {"storage": "postgresql", "postgres_conninfo": postgres.conninfo(postgres.new_database()),
                   "postgres_password_file": str(postgres.password_file), "postgres_connections": "8"}
    extra = {"max_requests_per_address": "1000000000", "max_requests_per_device": "1000000000",
             "max_mails_per_email": "1000000000"}
    svc = harness.Service(args.service, work / (name + "-svc"), sink.port, tls, storage, extra=extra,
                          plain=front == "nginx")
    nginx = None
    good = True
    try:
        if front == "nginx":
            nginx = harness.Nginx(tls, svc.port, workers=2, changes=NGINX_BENCH_CHANGES)
            target = harness.Fronted(svc, nginx)
        else:
            target = svc
        users = sign_in_users(target.call, sink, max(args.clients))
        server_pids = [svc.proc.pid] + ([nginx.proc.pid] if nginx else [])
        for clients in args.clients:
            before = sum(cpu_seconds(p) for p in server_pids)
            lat, fails, secs = run_level(target.port, tls[0], users[:clients], args.seconds)
            used = sum(cpu_seconds(p) for p in server_pids) - before
            report(f"{kind}, {front}, {clients} clients", lat, fails, secs, server_cpu=used)
            good = good and not fails
        pids = {"service": svc.proc.pid}
        if nginx:
            pids["nginx"] = nginx.proc.pid
        watch = MemoryWatch(pids)
        attack = Attack(target.port, tls[0])
        time.sleep(3)  # let the attack reach its full size
        try:
            lat, fails, secs = run_level(target.port, tls[0], users[:32], args.seconds)
        finally:
            attack.end()
            peak = watch.end()
        mem = ", peak RSS " + ", ".join(f"{k} {v / 1024:.1f} MiB" for k, v in peak.items()) + \
              f", load average {os.getloadavg()[0]:.1f}"
        report(f"{kind}, {front}, 32 clients under attack (500 silent, 64 trickling, 4 chunked)", lat, fails, secs,
               mem)
        # Normal requests are all answered, within a second but for the slowest 1 %. (Mail
        # requests also wait on the benchmark's own SMTP sink, in Python.)
        non_mail = [ms for a, v in lat.items() if a not in MAIL_ACTIONS for ms in v]
        if fails or percentile(non_mail, 99) >= 1000:
            print("   under attack: failed requests or p99 of 1 s or more")
            good = False
    finally:
        if nginx:
            nginx.stop()
        svc.stop()
    return good


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--clients", default="8,32,128")
    parser.add_argument("--storage", default="sqlite,postgresql")
    parser.add_argument("--fronts", default="nginx,direct")
    parser.add_argument("--key", default="ecdsa", choices=["ecdsa", "rsa"], help="the server certificate's key")
    args = parser.parse_args()
    args.clients = [int(c) for c in args.clients.split(",")]

    # Hundreds of connections at once: more descriptors than the usual 1024, for the
    # service and nginx too (they inherit the limit).
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))

    work = Path(tempfile.mkdtemp(prefix="zv-service-load-"))
    sink = harness.SmtpSink()
    tls = make_ecdsa_tls(work) if args.key == "ecdsa" else harness.make_tls(work)
    print(f"certificate key: {args.key}; load average before: {os.getloadavg()}")
    postgres = harness.PostgresCluster() if "postgresql" in args.storage else None
    good = True
    try:
        for kind in args.storage.split(","):
            for front in args.fronts.split(","):
                good &= run_setup(kind, front, args, work, tls, sink, postgres)
    finally:
        if postgres:
            postgres.stop()
        sink.stop()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
