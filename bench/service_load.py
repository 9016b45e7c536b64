#!/usr/bin/python3
"""Load benchmark of zorvane-recovery (not a test; run by hand on a quiet machine).

Starts the service on loopback over HTTPS with an SMTP sink, once on SQLite and once on a
throw-away PostgreSQL cluster, and drives it with many concurrent clients for a bounded
time. Each client repeats the whole story of a user: ask for a sign-in code, read it from
the mail, verify it, register a new folder's recovery secret, ask for a recovery code, read
it, verify it and get the secret back. Reports requests per second and latency percentiles
per action, the failed requests (there must be none), and checks that every accepted
registration is in the database and every recovery returned its own secret.

  /usr/bin/python3 bench/service_load.py --service build/linux/service/zorvane-recovery \
      [--seconds 20] [--processes 4] [--threads 8] [--storage sqlite,postgresql]

Clients keep their HTTPS connection open between requests (the service, not the client's
TLS handshakes, is what is measured). Limits are raised so that the load is not refused.
"""
import argparse
import http.client
import json
import multiprocessing
import os
import re
import shutil
import sqlite3
import ssl
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "service"))
import harness  # noqa: E402

ACTIONS = ["request_login_otp", "verify_login_otp", "register_recovery", "request_otp", "verify_otp"]


class CodeBoard:
    """Codes read from the sink's mails, handed to the client processes."""

    def __init__(self, manager):
        self.codes = manager.dict()


def start_sink(board):
    sink = harness.SmtpSink()
    # Each mail's code goes to the board under its recipient, for the client processes.
    original = sink.messages

    class Feed(list):
        def append(self, item):
            rcpts, msg = item
            m = re.search(r"^\s*(\d{6})\s*$", msg.get_content(), re.M)
            if m:
                for r in rcpts:
                    board.codes[r] = m.group(1)
            super().append(([], None))  # keep the list small: only the count matters

    sink.messages = Feed(original)
    return sink


def client_process(port, ca_pem, deadline, threads, board_codes, out_queue, worker):
    context = ssl.create_default_context(cafile=ca_pem)
    lock = threading.Lock()
    latencies = {a: [] for a in ACTIONS}
    failures = []
    registered = []  # (file_id, email, secret)
    recovered_ok = [0]

    def run(tid):
        conn = None
        n = 0

        def call(action, **fields):
            nonlocal conn
            body = json.dumps(dict(action=action, **fields), separators=(",", ":")).encode()
            for attempt in (1, 2):
                if conn is None:
                    conn = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
                t0 = time.perf_counter()
                try:
                    conn.request("POST", harness.API, body, {"Content-Type": "application/json",
                                                             "Accept": "application/json"})
                    resp = conn.getresponse()
                    raw = resp.read()
                except (http.client.HTTPException, OSError):
                    # The server closed a kept-alive connection: one retry on a new one.
                    conn.close()
                    conn = None
                    if attempt == 2:
                        raise
                    continue
                ms = (time.perf_counter() - t0) * 1000
                reply = json.loads(raw)
                with lock:
                    latencies[action].append(ms)
                    if resp.status != 200 or not reply.get("ok"):
                        failures.append((action, resp.status, reply.get("error")))
                return resp.status, reply

        def code_for(email):
            end = time.monotonic() + 15
            while time.monotonic() < end:
                code = board_codes.pop(email, None)
                if code:
                    return code
                time.sleep(0.002)
            with lock:
                failures.append(("mail", 0, "no mail for " + email))
            return "000000"

        while time.monotonic() < deadline:
            n += 1
            email = f"load-{worker}-{tid}-{n}-{os.urandom(3).hex()}@example.org"
            device = harness.device_id()
            fid, secret = harness.file_id(), harness.recovery_secret()
            if call("request_login_otp", device_id=device, email=email)[0] != 200:
                continue
            if call("verify_login_otp", device_id=device, email=email, otp=code_for(email))[0] != 200:
                continue
            if call("register_recovery", device_id=device, email=email, file_id=fid,
                    recovery_secret=secret)[0] != 200:
                continue
            with lock:
                registered.append((fid, email, secret))
            if call("request_otp", device_id=device, email=email, file_id=fid,
                    folder_path="C:\\Users\\load\\folder")[0] != 200:
                continue
            status, reply = call("verify_otp", device_id=harness.device_id(), email=email, file_id=fid,
                                 otp=code_for(email))
            if status == 200:
                with lock:
                    if reply.get("recovery_secret") == secret:
                        recovered_ok[0] += 1
                    else:
                        failures.append(("verify_otp", 200, "wrong secret"))
        if conn:
            conn.close()

    ts = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    out_queue.put({"latencies": latencies, "failures": failures, "registered": registered,
                   "recovered": recovered_ok[0]})


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100 * len(values) + 0.5)) - 1))
    return values[k]


def count_registrations(storage, postgres):
    if storage["storage"] == "sqlite":
        with sqlite3.connect(storage["sqlite_path"]) as db:
            return db.execute("SELECT count(*) FROM registrations").fetchone()[0]
    database = storage["postgres_conninfo"].split("dbname=")[1]
    return int(postgres.sql("SELECT count(*) FROM registrations", database).strip())


def run_one(kind, args, work, tls, sink, board, postgres):
    if kind == "sqlite":
        storage = {"storage": "sqlite", "sqlite_path": str(work / kind / "recovery.sqlite")}
        (work / kind).mkdir(parents=True, exist_ok=True)
    else:
        storage = {"storage": "postgresql", "postgres_conninfo": postgres.conninfo(postgres.new_database()),
                   "postgres_password_file": str(postgres.password_file), "postgres_connections": "8"}
    extra = {"threads": "32", "max_requests_per_address": "1000000000", "max_requests_per_device": "1000000000",
             "max_mails_per_email": "1000000000"}
    svc = harness.Service(args.service, work / (kind + "-svc"), sink.port, tls, storage, extra=extra)
    try:
        queue = multiprocessing.Queue()
        deadline = time.monotonic() + args.seconds
        started = time.monotonic()
        procs = [multiprocessing.Process(target=client_process,
                                         args=(svc.port, tls[0], deadline, args.threads, board.codes, queue, w))
                 for w in range(args.processes)]
        for p in procs:
            p.start()
        results = [queue.get() for _ in procs]
        for p in procs:
            p.join()
        elapsed = time.monotonic() - started
    finally:
        svc.stop()

    latencies = {a: [] for a in ACTIONS}
    failures, registered, recovered = [], [], 0
    for r in results:
        for a in ACTIONS:
            latencies[a] += r["latencies"][a]
        failures += r["failures"]
        registered += r["registered"]
        recovered += r["recovered"]
    total = sum(len(v) for v in latencies.values())
    stored = count_registrations(storage, postgres)
    print(f"\n== {kind}: {args.processes * args.threads} clients, {elapsed:.1f} s, {total} requests, "
          f"{total / elapsed:.0f} requests/s, {len(registered) / elapsed:.1f} user stories/s")
    print(f"{'action':<20}{'count':>8}{'req/s':>9}{'p50 ms':>9}{'p90 ms':>9}{'p99 ms':>9}{'max ms':>9}")
    for a in ACTIONS:
        v = latencies[a]
        print(f"{a:<20}{len(v):>8}{len(v) / elapsed:>9.1f}{percentile(v, 50):>9.1f}{percentile(v, 90):>9.1f}"
              f"{percentile(v, 99):>9.1f}{max(v) if v else float('nan'):>9.1f}")
    print(f"failed requests: {len(failures)}" + (f" (first: {failures[:3]})" if failures else ""))
    print(f"registrations accepted: {len(registered)}, in the database: {stored}, "
          f"recoveries that returned their own secret: {recovered}")
    return not failures and stored == len(registered)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--storage", default="sqlite,postgresql")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="zv-service-load-"))
    manager = multiprocessing.Manager()
    board = CodeBoard(manager)
    sink = start_sink(board)
    tls = harness.make_tls(work)
    postgres = harness.PostgresCluster() if "postgresql" in args.storage else None
    good = True
    try:
        for kind in args.storage.split(","):
            good &= run_one(kind, args, work, tls, sink, board, postgres)
    finally:
        if postgres:
            postgres.stop()
        sink.stop()
        manager.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
