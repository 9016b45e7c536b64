"""The service's own listener against the attacks a stranger on the internet can make with
connections and bodies, and the TLS it offers; then the shipped nginx front in its place.

Every loop here is bounded in count and time, and everything stays on loopback."""
import gzip
import json
import os
import socket
import ssl
import threading
import time

import pytest

import harness
from harness import device_id

MALFORMED = "请求格式无效。"
TOO_LARGE = "请求过大。"
TOO_MANY = "请求过于频繁，请稍后再试。"
API = harness.API


@pytest.fixture
def sqlite(tmp_path):
    return {"storage": "sqlite", "sqlite_path": str(tmp_path / "r.sqlite")}


def open_raw(svc, handshake=True, timeout=10):
    """A connection to svc that the test drives byte by byte."""
    s = socket.create_connection(("127.0.0.1", svc.port), timeout=timeout)
    if handshake and svc.scheme == "https":
        s = svc.context.wrap_socket(s, server_hostname="127.0.0.1")
    return s


def read_reply(s):
    """(status, JSON body) of the reply on s."""
    data = b""
    while len(data) < 1 << 20 and not harness.reply_complete(data):
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, ssl.SSLEOFError):
            break
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 "), data[:200]
    return int(head.split()[1]), json.loads(body)


def closed_by_server(s):
    """True once the server has closed s (any bytes before that are read and dropped)."""
    try:
        while s.recv(4096):
            pass
        return True
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
        return True
    except socket.timeout:
        return False


def head(*lines):
    return ("\r\n".join((f"POST {API} HTTP/1.1", "Host: 127.0.0.1") + lines) + "\r\n\r\n").encode()


LOGIN = json.dumps({"action": "verify_login_otp", "device_id": "0" * 64, "email": "a@b.cn", "otp": "123456"}).encode()
BOMB = gzip.compress(b"\0" * (16 << 20))  # 16 MiB of zeros in about 16 KiB

# (name, what is sent, expected status, expected error). The connection stays open after
# what is sent, as an attacker's would: the reply must come without waiting for more.
BODY_ATTACKS = [
    ("endless chunked body", head("Content-Type: application/json", "Transfer-Encoding: chunked") +
     b"4000\r\n" + b"x" * 0x4000, 411, MALFORMED),
    ("body without Content-Length", head("Content-Type: application/json") + b'{"action":' + b" " * 50000,
     411, MALFORMED),
    ("gzip body", head("Content-Type: application/json", "Content-Encoding: gzip",
                       f"Content-Length: {len(BOMB)}") + BOMB, 415, MALFORMED),
    ("256 MiB announced", head("Content-Type: application/json", "Content-Length: 268435456") + b"x" * 50000,
     413, TOO_LARGE),
    ("two lengths", head("Content-Type: application/json", f"Content-Length: {len(LOGIN)}",
                         f"Content-Length: {len(LOGIN)}") + LOGIN, 400, MALFORMED),
    ("head of 64 KiB", head("Content-Type: application/json", *[f"X-Pad-{i}: {'y' * 1000}" for i in range(64)]),
     431, TOO_LARGE),
]


@pytest.mark.parametrize("sent,status,error", [c[1:] for c in BODY_ATTACKS], ids=[c[0] for c in BODY_ATTACKS])
def test_bodies_without_a_sane_length_are_refused_before_reading_them(start, sqlite, sent, status, error):
    svc = start(sqlite)
    with open_raw(svc, timeout=5) as s:
        s.sendall(sent)
        assert read_reply(s) == (status, {"ok": False, "error": error})
    assert "outcome=" in svc.wait_log(f" {status} ")
    assert svc.request("GET", "/health")[:2] == (200, {"ok": True})


def trickle(svc, conns, stop, handshake=True, every=1.0, limit=30):
    """Opens conns connections that send a request head one byte at a time, until stop."""
    text = head("Content-Type: application/json", "X-Slow: " + "z" * 100)
    socks = [open_raw(svc, handshake=handshake) for _ in range(conns)]

    def run():
        for i in range(min(limit, len(text))):
            if stop.wait(every):
                break
            for s in socks:
                try:
                    s.sendall(text[i:i + 1])
                except OSError:
                    pass
    t = threading.Thread(target=run)
    t.start()
    return socks, t


def test_silent_and_trickling_connections_hold_no_worker(start, sqlite, smtp):
    svc = start(sqlite, extra={"threads": "2", "mail_threads": "1"})
    stop = threading.Event()
    silent = [open_raw(svc, handshake=False) for _ in range(40)]
    quiet_tls = [open_raw(svc) for _ in range(10)]
    slow, t = trickle(svc, 12, stop)
    try:
        time.sleep(1.5)
        # Many times the worker threads are taken by connections that send nothing or one
        # byte a second: everyone else is still answered at once.
        for _ in range(4):
            assert svc.request("GET", "/health", timeout=5)[:2] == (200, {"ok": True})
            assert svc.call("verify_login_otp", device_id=device_id(), email="t@example.org", otp="123456",
                            timeout=5)[0] == 400
    finally:
        stop.set()
        t.join()
        for s in silent + quiet_tls + slow:
            s.close()


def test_each_request_must_arrive_whole_within_its_deadline(start, sqlite):
    svc = start(sqlite, extra={"request_timeout_seconds": "2"})
    stop = threading.Event()
    silent_tcp = open_raw(svc, handshake=False)
    silent_tls = open_raw(svc)
    slow_head, t = trickle(svc, 2, stop, every=0.3)
    slow_body = open_raw(svc)
    slow_body.sendall(head("Content-Type: application/json", "Content-Length: 1000"))
    try:
        started = time.monotonic()
        # Sending all the time does not help: the deadline is for the whole request.
        for s in [silent_tcp, silent_tls, slow_body] + slow_head:
            s.settimeout(max(0.1, started + 10 - time.monotonic()))
            if s is slow_body:
                try:
                    s.sendall(b"{")
                except OSError:
                    pass  # closed already
            assert closed_by_server(s), "a connection outlived the request deadline"
        assert time.monotonic() - started < 10
    finally:
        stop.set()
        t.join()
        for s in [silent_tcp, silent_tls, slow_body] + slow_head:
            s.close()


def open_sockets(pid):
    n = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            n += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return n


def test_connections_beyond_the_cap_wait_outside(start, sqlite):
    svc = start(sqlite, extra={"max_connections": "16", "request_timeout_seconds": "2"})
    idle = open_sockets(svc.proc.pid)  # the listening socket
    silent = [open_raw(svc, handshake=False) for _ in range(60)]
    try:
        time.sleep(0.5)
        assert open_sockets(svc.proc.pid) <= idle + 16
        # Behind 60 silent connections in the queue, a request is served once the deadline
        # has cleared those ahead of it.
        assert svc.request("GET", "/health", timeout=20)[:2] == (200, {"ok": True})
        assert open_sockets(svc.proc.pid) <= idle + 16
    finally:
        for s in silent:
            s.close()


@pytest.fixture
def silent_smtp():
    """A mail server that accepts connections and never says a word."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    yield s.getsockname()[1]
    s.close()


def test_a_silent_mail_server_delays_only_mail_requests(start, sqlite, smtp, silent_smtp):
    svc = start(sqlite, extra={"smtp_port": str(silent_smtp), "threads": "2", "mail_threads": "2"})
    answers = []

    def ask_code():
        t0 = time.monotonic()
        status, reply = svc.call("request_login_otp", device_id=device_id(), email="m@example.org", timeout=20)
        answers.append((status, reply, time.monotonic() - t0))

    askers = [threading.Thread(target=ask_code) for _ in range(8)]
    for a in askers:
        a.start()
    try:
        time.sleep(1)
        user = device_id()
        for _ in range(3):
            assert svc.request("GET", "/health", timeout=3)[:2] == (200, {"ok": True})
            assert svc.call("verify_login_otp", device_id=user, email="v@example.org", otp="123456",
                            timeout=3)[0] == 400
            assert svc.call("register_recovery", device_id=user, email="v@example.org", file_id=harness.file_id(),
                            recovery_secret=harness.recovery_secret(), timeout=3)[0] == 403
    finally:
        for a in askers:
            a.join()
    # Every mail request has its answer, a failure, before the client's 12 s.
    assert len(answers) == 8
    for status, reply, seconds in answers:
        assert status in (502, 503) and reply["ok"] is False, reply
        assert seconds < 12


SUITE_CASES = [
    # (TLS 1.2 suites the client offers, the suite expected or None for a refused handshake)
    ("AES128-SHA", None),                     # no forward secrecy, CBC and SHA-1
    ("ECDHE-RSA-AES128-SHA", None),           # CBC and SHA-1
    ("AES128-GCM-SHA256", None),              # no forward secrecy
    ("ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"),  # ours first
]


def check_suites(port, ca_pem):
    for offered, expected in SUITE_CASES:
        ctx = ssl.create_default_context(cafile=ca_pem)
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers(offered + ":@SECLEVEL=0")
        with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
            if expected is None:
                with pytest.raises(ssl.SSLError):
                    ctx.wrap_socket(raw, server_hostname="127.0.0.1")
            else:
                with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                    assert s.cipher()[0] == expected, offered


def test_tls_suites_are_forward_secret_aead_in_our_order(start, sqlite):
    svc = start(sqlite)
    check_suites(svc.port, svc.ca_pem)


# ---------------------------------------------------------------------------------------
# The shipped nginx front, run from the same file.

@pytest.fixture
def fronted(binary, tmp_path, smtp, tls, sqlite):
    def _start(**extra):
        svc = harness.Service(binary, tmp_path / "svc", smtp.port, tls, sqlite, extra=extra, plain=True)
        try:
            nginx = harness.Nginx(tls, svc.port)
        except harness.MissingTool as e:
            svc.stop()
            from conftest import missing
            missing(str(e))
        started.append((svc, nginx))
        return harness.Fronted(svc, nginx)
    started = []
    yield _start
    for svc, nginx in started:
        nginx.stop()
        assert svc.stop() == 0, svc.log()[-3000:]


def test_through_nginx_users_sign_in_and_limits_count_nginxs_address(fronted, smtp):
    front = fronted(max_requests_per_address="4")
    email = "front@example.org"
    device = device_id()
    assert front.call("request_login_otp", device_id=device, email=email) == (
        200, {"ok": True, "message": "登录验证码已发送。"})
    code, _ = smtp.wait_code(email)
    assert front.call("verify_login_otp", device_id=device, email=email, otp=code)[0] == 200
    # The client's own X-Forwarded-For claims do not make it another address.
    for i in range(3):
        status, reply, _ = front.post_raw(LOGIN, headers={"X-Forwarded-For": f"203.0.113.{i}"})
        assert status == (400 if i < 2 else 429), reply
    assert reply == {"ok": False, "error": TOO_MANY}
    assert "203.0.113." not in front.log()


def test_nginx_reads_bodies_whole_and_refuses_in_json(fronted):
    front = fronted()
    # A chunked body within the cap reaches the service whole, with its length.
    with open_raw(front) as s:
        s.sendall(head("Content-Type: application/json", "Transfer-Encoding: chunked") +
                  b"%x\r\n" % len(LOGIN) + LOGIN + b"\r\n0\r\n\r\n")
        assert read_reply(s)[0] == 400
    assert "action=verify_login_otp" in front.wait_log("outcome=no-code")
    for sent, status, error in [
        (head("Content-Type: application/json", "Transfer-Encoding: chunked") + b"20000\r\n" + b"x" * 0x10000, 413,
         TOO_LARGE),
        (head("Content-Type: application/json", "Content-Length: 268435456"), 413, TOO_LARGE),
        (head("Content-Type: application/json", "Content-Encoding: gzip", f"Content-Length: {len(BOMB)}") + BOMB,
         415, MALFORMED),
    ]:
        with open_raw(front) as s:
            s.sendall(sent)
            assert read_reply(s) == (status, {"ok": False, "error": error})
    assert front.request("GET", "/other")[:2] == (404, {"ok": False, "error": MALFORMED})
    check_suites(front.port, front.nginx.ca_pem)
    # A flood from one address meets nginx's request cap (10 a second, bursts of 40): eight
    # clients at once, each stopping at its first refusal or after 40 requests.
    statuses = []

    def flood():
        for _ in range(40):
            statuses.append(front.request("GET", "/health", timeout=10)[:2])
            if statuses[-1][0] == 429:
                return
    clients = [threading.Thread(target=flood) for _ in range(8)]
    for c in clients:
        c.start()
    for c in clients:
        c.join()
    assert (429, {"ok": False, "error": TOO_MANY}) in statuses
    assert (200, {"ok": True}) in statuses
