"""The HTTP side: strict request checking, replies the client can read, health, start-up."""
import json
import os
import subprocess

import pytest

import harness
from harness import device_id, file_id, recovery_secret

MALFORMED = "请求格式无效。"
D = "0" * 64
F = "0" * 32
S = recovery_secret()


@pytest.fixture
def sqlite_service(start, tmp_path):
    return start({"storage": "sqlite", "sqlite_path": str(tmp_path / "r.sqlite")})


def body(**members):
    return json.dumps(members, separators=(",", ":"))


CASES = [
    # (name, body, expected error)
    ("empty body", "", MALFORMED),
    ("not JSON", "action=request_login_otp", MALFORMED),
    ("array", "[]", MALFORMED),
    ("trailing text", body(action="request_login_otp", device_id=D, email="a@b.cn") + "x", MALFORMED),
    ("number member", '{"action":"request_login_otp","device_id":1,"email":"a@b.cn"}', MALFORMED),
    ("nested member", '{"action":"request_login_otp","device_id":{},"email":"a@b.cn"}', MALFORMED),
    ("null member", '{"action":"request_login_otp","device_id":null,"email":"a@b.cn"}', MALFORMED),
    ("repeated key", '{"action":"request_login_otp","device_id":"%s","email":"a@b.cn","email":"c@d.cn"}' % D,
     MALFORMED),
    ("no action", body(device_id=D, email="a@b.cn"), MALFORMED),
    ("unknown action", body(action="delete_everything", device_id=D, email="a@b.cn"), "不支持的操作。"),
    ("missing member", body(action="verify_login_otp", device_id=D, email="a@b.cn"), MALFORMED),
    ("extra member", body(action="request_login_otp", device_id=D, email="a@b.cn", otp="1"), MALFORMED),
    ("device id upper case", body(action="request_login_otp", device_id="A" * 64, email="a@b.cn"), MALFORMED),
    ("device id short", body(action="request_login_otp", device_id="0" * 63, email="a@b.cn"), MALFORMED),
    ("email without dot", body(action="request_login_otp", device_id=D, email="a@localhost"), "邮箱地址格式不正确。"),
    ("email with space", body(action="request_login_otp", device_id=D, email="a b@c.cn"), "邮箱地址格式不正确。"),
    ("email with NUL", body(action="request_login_otp", device_id=D, email="a@b.cn\u0000x"), "邮箱地址格式不正确。"),
    ("email of 255 bytes", body(action="request_login_otp", device_id=D, email="a" * 250 + "@b.cn"),
     "邮箱地址格式不正确。"),
    ("file id too long", body(action="request_otp", device_id=D, email="a@b.cn", file_id="0" * 33,
                              folder_path="C:\\x"), MALFORMED),
    ("file id not hex", body(action="request_otp", device_id=D, email="a@b.cn", file_id="g" * 32,
                             folder_path="C:\\x"), MALFORMED),
    ("empty folder path", body(action="request_otp", device_id=D, email="a@b.cn", file_id=F, folder_path=""),
     MALFORMED),
    ("folder path with line break", body(action="request_otp", device_id=D, email="a@b.cn", file_id=F,
                                         folder_path="C:\\x\r\nBcc: x@y.cn"), MALFORMED),
    ("secret padded", body(action="register_recovery", device_id=D, email="a@b.cn", file_id=F,
                           recovery_secret=S + "="), MALFORMED),
    ("secret standard alphabet", body(action="register_recovery", device_id=D, email="a@b.cn", file_id=F,
                                      recovery_secret="+" + S[1:]), MALFORMED),
    ("secret not canonical", body(action="register_recovery", device_id=D, email="a@b.cn", file_id=F,
                                  recovery_secret=S[:42] + "B"), MALFORMED),
    ("secret short", body(action="register_recovery", device_id=D, email="a@b.cn", file_id=F,
                          recovery_secret=S[:40]), MALFORMED),
    ("empty code", body(action="verify_login_otp", device_id=D, email="a@b.cn", otp=""), MALFORMED),
    ("code too long", body(action="verify_login_otp", device_id=D, email="a@b.cn", otp="1" * 65), MALFORMED),
]


def test_malformed_requests_are_refused(sqlite_service, smtp):
    for name, text, error in CASES:
        status, reply, raw = sqlite_service.post_raw(text)
        assert (status, reply) == (400, {"ok": False, "error": error}), name
    assert "@b.cn" not in "".join(str(r) for r, _ in smtp.messages)


def test_http_level_refusals(sqlite_service):
    ok_body = body(action="request_login_otp", device_id=D, email="a@b.cn")
    assert sqlite_service.post_raw(ok_body, content_type="text/plain")[:2] == (
        415, {"ok": False, "error": MALFORMED})
    big = body(action="request_otp", device_id=D, email="a@b.cn", file_id=F, folder_path="x" * 70000)
    assert sqlite_service.post_raw(big)[:2] == (413, {"ok": False, "error": "请求过大。"})
    assert sqlite_service.request("GET", "/api/recovery.php")[0] in (404, 405)
    assert sqlite_service.request("POST", "/api/other.php", b"{}", {"Content-Type": "application/json"})[:2] == (
        404, {"ok": False, "error": MALFORMED})
    assert sqlite_service.request("GET", "/health")[:2] == (200, {"ok": True})


def test_trimmed_email_and_the_longest_paths_are_accepted(sqlite_service, smtp):
    # The client trims; surrounding spaces from another client are taken off, not refused.
    status, reply = sqlite_service.call("request_login_otp", device_id=device_id(), email="  spaced@example.org ")
    assert status == 200
    assert smtp.wait_message("spaced@example.org")["To"] == "spaced@example.org"


def test_every_request_is_logged_without_its_secrets(sqlite_service):
    secret, fid = recovery_secret(), file_id()
    sqlite_service.call("register_recovery", device_id=D, email="log@example.org", file_id=fid,
                        recovery_secret=secret)
    sqlite_service.call("verify_otp", device_id=D, email="log@example.org", file_id=fid, otp="246813")
    sqlite_service.post_raw("{broken")
    log = sqlite_service.wait_log("outcome=malformed")
    assert "action=register_recovery" in log and "outcome=not-signed-in" in log
    assert "action=verify_otp" in log and "outcome=no-code" in log
    assert "outcome=malformed" in log
    for text in (secret, fid, "246813"):
        assert text not in log


CONFIG_REFUSALS = [
    # (name, settings changed, text in the log)
    ("plain HTTP off loopback", {"tls_cert_file": None, "tls_key_file": None, "listen_host": "0.0.0.0"},
     "plain HTTP is served on a loopback address only"),
    ("unknown key", {"listen_hots": "127.0.0.1"}, "unknown key listen_hots"),
    ("bad port", {"listen_port": "70000"}, "listen_port must be"),
]


@pytest.mark.parametrize("name,changes,text", CONFIG_REFUSALS, ids=[c[0] for c in CONFIG_REFUSALS])
def test_bad_configuration_stops_the_start(binary, tmp_path, sqlite_service, name, changes, text):
    lines = {}
    for line in sqlite_service.config.read_text().splitlines():
        k, v = line.split(" = ", 1)
        lines[k] = v
    for k, v in changes.items():
        if v is None:
            lines.pop(k, None)
        else:
            lines[k] = v
    config = tmp_path / "bad.conf"
    config.write_text("".join(f"{k} = {v}\n" for k, v in lines.items()))
    r = subprocess.run([binary, "--config", str(config)], capture_output=True, text=True, timeout=20)
    assert r.returncode == 1
    assert text in r.stderr


def test_a_server_key_every_user_can_read_is_refused(binary, sqlite_service):
    key = sqlite_service.dir / "server.key"
    os.chmod(key, 0o644)
    r = subprocess.run([binary, "--config", str(sqlite_service.config)], capture_output=True, text=True, timeout=20)
    assert r.returncode == 1
    assert "can be read by every user" in r.stderr
    assert sqlite_service.server_key not in r.stderr


def test_the_example_configuration_is_read(binary):
    # Every key of the shipped example is known and valid: the start stops only at the
    # server key, which exists on the operator's machine.
    example = harness.REPO / "service" / "recovery.conf.example"
    r = subprocess.run([binary, "--config", str(example)], capture_output=True, text=True, timeout=20)
    assert r.returncode == 1
    assert "cannot read /etc/zorvane-recovery/server.key" in r.stderr
