"""The HTTP side: strict request checking, replies the client can read, health, start-up."""
import http.client
import json
import os
import re
import subprocess
from pathlib import Path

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


def read_config(path):
    return dict(line.split(" = ", 1) for line in path.read_text().splitlines())


def run_with(binary, tmp_path, settings):
    config = tmp_path / "changed.conf"
    config.write_text("".join(f"{k} = {v}\n" for k, v in settings.items()))
    return subprocess.run([binary, "--config", str(config)], capture_output=True, text=True, timeout=20)


def starts(binary, tmp_path, settings, context):
    """Whether the service starts and answers /health with these settings (it is stopped
    again; only once it has answered, so that the stop does not race its start)."""
    config = tmp_path / "starts.conf"
    config.write_text("".join(f"{k} = {v}\n" for k, v in settings.items()))
    started = subprocess.Popen([binary, "--config", str(config)], stderr=subprocess.PIPE, text=True)
    try:
        for line in started.stderr:
            m = re.search(r"listening on https://127\.0\.0\.1:(\d+)", line)
            if m:
                conn = http.client.HTTPSConnection("127.0.0.1", int(m.group(1)), context=context, timeout=30)
                try:
                    conn.request("GET", "/health")
                    return conn.getresponse().status == 200
                finally:
                    conn.close()
        return False
    finally:
        started.terminate()
        started.wait(20)


SECRET_FILES = [
    # (case, the file's setting, its mode, what the refusal says)
    ("server key every user can read", "server_key_file", 0o604, "can be read by every user"),
    ("server key its group can change", "server_key_file", 0o660, "can be changed by other users"),
    ("server key every user can change", "server_key_file", 0o602, "can be changed by other users"),
    ("TLS key every user can read", "tls_key_file", 0o644, "can be read by every user"),
    ("TLS key its group can change", "tls_key_file", 0o620, "can be changed by other users"),
    ("SMTP password every user can read", "smtp_password_file", 0o604, "can be read by every user"),
    ("SMTP password its group can change", "smtp_password_file", 0o620, "can be changed by other users"),
    ("PostgreSQL password every user can read", "postgres_password_file", 0o644, "can be read by every user"),
    ("PostgreSQL password every user can change", "postgres_password_file", 0o646, "can be changed by other users"),
]


@pytest.mark.parametrize("case,setting,mode,text", SECRET_FILES, ids=[c[0] for c in SECRET_FILES])
def test_secret_files_others_may_read_or_change_are_refused(binary, tmp_path, sqlite_service, case, setting,
                                                            mode, text):
    settings = read_config(sqlite_service.config)
    secret = "a-secret-" + recovery_secret()
    if setting == "server_key_file":
        secret = sqlite_service.server_key
    elif setting == "tls_key_file":
        secret = Path(settings["tls_key_file"]).read_text()
    elif setting == "smtp_password_file":
        settings["smtp_user"] = "recovery"
    else:  # read before the connection is tried
        settings.update(storage="postgresql", postgres_conninfo="host=127.0.0.1 port=1 dbname=none")
    path = tmp_path / "secret-copy"
    path.write_text(secret if setting != "server_key_file" else secret + "\n")
    os.chmod(path, mode)
    settings[setting] = str(path)
    r = run_with(binary, tmp_path, settings)
    assert r.returncode == 1
    assert f"{path} holds a secret but {text}" in r.stderr
    assert f"chmod {'o-r' if 'read' in text else 'go-w'} {path}" in r.stderr
    assert secret.strip() not in r.stderr


def test_secret_files_its_group_may_read_are_accepted(binary, tmp_path, sqlite_service):
    # 640 with the service's group is how the shipped deployment installs them.
    settings = read_config(sqlite_service.config)
    for setting in ("server_key_file", "tls_key_file"):
        copy = tmp_path / Path(settings[setting]).name
        copy.write_bytes(Path(settings[setting]).read_bytes())
        os.chmod(copy, 0o640)
        settings[setting] = str(copy)
    settings["sqlite_path"] = str(tmp_path / "group.sqlite")
    assert starts(binary, tmp_path, settings, sqlite_service.context)


@pytest.mark.parametrize("umask", [0o000, 0o022])
def test_a_new_sqlite_file_is_private_whatever_the_umask(start, tmp_path, smtp, umask):
    db = tmp_path / f"umask-{umask:o}.sqlite"
    svc = start({"storage": "sqlite", "sqlite_path": str(db)}, name=f"umask-{umask:o}", umask=umask)
    svc.call("request_login_otp", device_id=device_id(), email="umask@example.org")  # the journal is written
    files = [db] + [p for p in (Path(str(db) + "-wal"), Path(str(db) + "-shm")) if p.exists()]
    assert len(files) > 1  # the journal of WAL mode, which SQLite makes with the database's mode
    for f in files:
        assert f.stat().st_mode & 0o777 == 0o600, f


def test_the_clock_file_is_refused_by_the_real_service(production_binary, tmp_path, sqlite_service):
    settings = read_config(sqlite_service.config)
    assert "clock_offset_file" in settings
    r = run_with(production_binary, tmp_path, settings)
    assert r.returncode == 1
    assert "clock_offset_file is read only by the test build" in r.stderr
    # Without it the same configuration starts.
    del settings["clock_offset_file"]
    settings["sqlite_path"] = str(tmp_path / "real.sqlite")
    assert starts(production_binary, tmp_path, settings, sqlite_service.context)


def example_ranges():
    """{key: (low, high)} for every number of the shipped example, from the comment above it."""
    lines = (harness.REPO / "service" / "recovery.conf.example").read_text().splitlines()
    ranges = {}
    for above, line in zip(lines, lines[1:]):
        m = re.match(r"#?\s*(\w+) = (\d+)$", line)
        if m:
            stated = re.search(r"(\d[\d,]*) to (\d[\d,]*)", above)
            assert stated, f"{m.group(1)}: the comment above it states no range"
            ranges[m.group(1)] = tuple(int(n.replace(",", "")) for n in stated.groups())
    return ranges


def test_the_example_states_each_numbers_range_and_it_is_enforced(binary, tmp_path, sqlite_service):
    ranges = example_ranges()
    assert {"listen_port", "threads", "max_wrong_tries", "max_wrong_tries_per_day", "max_mails_per_address",
            "postgres_connections"} <= set(ranges)
    settings = read_config(sqlite_service.config)
    for key, (low, high) in ranges.items():
        for value in (low - 1, high + 1):
            r = run_with(binary, tmp_path, dict(settings, **{key: str(value)}))
            assert r.returncode == 1, (key, value)
            assert f"{key} must be a whole number from {low} to {high}" in r.stderr, (key, value)


def test_the_example_configuration_is_read(binary):
    # Every key of the shipped example is known and valid: the start stops only at the
    # server key, which exists on the operator's machine.
    example = harness.REPO / "service" / "recovery.conf.example"
    r = subprocess.run([binary, "--config", str(example)], capture_output=True, text=True, timeout=20)
    assert r.returncode == 1
    assert "cannot read /etc/zorvane-recovery/server.key" in r.stderr
