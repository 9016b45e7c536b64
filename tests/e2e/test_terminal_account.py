"""The Linux program's account sign-in and recovery by a mailed code, on a pseudo-terminal,
against the recovery service double: what a user types, what the program says, what reaches
the service, and what is left in the folder and the account file."""
import json
import os
import pty
import select
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from recovery_service import answer

VAULT = ".zorvane.vault"
EMAIL = "user@example.com"
FILES = {"a.txt": b"alpha", "sub/b.bin": bytes(range(256)) * 40}


class Terminal:
    """The program on a pseudo-terminal: wait for what it says, type a line."""

    def __init__(self, argv, cwd, env):
        master, slave = pty.openpty()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                     close_fds=True)
        os.close(slave)
        self.master = master
        self.output = b""
        self.seen = 0  # what expect() has matched up to

    def _read(self, deadline):
        ready, _, _ = select.select([self.master], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # the program ended and closed the terminal
            return False
        self.output += data
        return bool(data)

    def expect(self, text, timeout=30):
        wanted = text.encode()
        deadline = time.monotonic() + timeout
        while wanted not in self.output[self.seen:]:
            if not self._read(deadline) and (time.monotonic() >= deadline or self.proc.poll() is not None):
                raise AssertionError("never saw %r; the terminal shows:\n%s" % (text, self.text()))
        self.seen = self.output.index(wanted, self.seen) + len(wanted)

    def type(self, line):
        os.write(self.master, line.encode() + b"\n")

    def finish(self, timeout=60):
        """Waits for the program to end; its exit code."""
        code = self.proc.wait(timeout=timeout)
        while self._read(time.monotonic() + 0.2):
            pass
        os.close(self.master)
        return code

    def text(self):
        return self.output.decode("utf-8", "replace")


@pytest.fixture
def account(zv, tmp_path, request, recovery_double):
    if zv.is_windows:
        pytest.skip("the Windows program shows dialogs instead")
    loopback = request.config.getoption("--zorvane-loopback")
    if not loopback:
        pytest.skip("needs --zorvane-loopback")
    recovery_double.reset()
    shutil.copy2(loopback, zv.exe)
    for rel, data in FILES.items():
        (zv.folder / rel).parent.mkdir(parents=True, exist_ok=True)
        (zv.folder / rel).write_bytes(data)

    class Account:
        service = recovery_double
        config = tmp_path / "config"
        file = config / "Zorvane" / "account.json"
        env = dict(os.environ, XDG_CONFIG_HOME=str(config), ZV_TEST_CA_FILE=recovery_double.ca_pem)

        def sign_in_file(self, email=EMAIL):
            self.file.parent.mkdir(parents=True, exist_ok=True)
            self.file.write_text(json.dumps({"email": email}))

        def start(self):
            return Terminal([str(zv.exe)], zv.folder, self.env)

        def lock_with_password(self, term, password="right"):
            term.type("")
            term.expect("输入密码：")
            term.type(password)
            term.expect("确认密码：")
            term.type(password)

        def lock(self, password="right"):
            """A whole lock from the terminal, as whoever is signed in now."""
            term = self.start()
            self.lock_with_password(term, password)
            assert term.finish() == 0, term.text()

    return Account()


def folder_files(zv):
    return {p.relative_to(zv.folder).as_posix(): p.read_bytes()
            for p in sorted(zv.folder.rglob("*")) if p.is_file() and p != zv.exe}


def test_sign_in_lock_forget_recover(zv, account):
    # Sign in with a mailed code, then lock: the secret is registered with the service.
    term = account.start()
    term.expect("安全加密  v1.18")
    term.expect("文件夹：" + str(zv.folder))
    term.expect("为当前文件夹设置一个访问密码。")
    term.expect("加密成功后原明文文件会被移除，请牢记密码。")
    term.expect("按回车输入密码，输入 v 登录VIP：")
    term.type("v")
    term.expect("邮箱地址：")
    term.type("no-at-sign")
    term.expect("邮箱地址需要包含 @")
    term.type("  " + EMAIL + "  ")
    term.expect("登录VIP：登录验证码已发送到 VIP 邮箱。")
    term.expect("登录验证码：")
    term.type(" 123456 ")
    term.expect("登录VIP：VIP 登录成功。")
    term.expect("已登录 VIP：" + EMAIL)
    term.expect("按回车输入密码，输入 v 退出登录：")
    account.lock_with_password(term, "forgotten")
    assert term.finish() == 0, term.text()
    assert zv.entries() == [VAULT]
    assert json.loads(account.file.read_text()) == {"email": EMAIL}

    sent = account.service.requests()
    assert [r["action"] for r in sent] == ["request_login_otp", "verify_login_otp", "register_recovery"]
    assert sent[0]["email"] == EMAIL and sent[1]["otp"] == "123456"
    secret = sent[2]["recovery_secret"]
    file_id = sent[2]["file_id"]

    # Password forgotten: a mailed code brings the recovery secret back.
    account.service.reset()
    account.service.script(answer({"ok": True}), answer({"ok": True, "recovery_secret": secret}))
    term = account.start()
    term.expect("恢复文件夹  v1.18")
    term.expect("请输入密码以恢复文件夹内容")
    term.expect("按回车输入密码，输入 r 找回密码：")
    term.type("r")
    term.expect("找回密码：已发送一次性密码到注册邮箱，有效期 10 分钟。")
    term.expect("请输入邮箱收到的一次性随机密码")
    term.expect("一次性密码：")
    term.type("654321")
    assert term.finish() == 0, term.text()
    assert folder_files(zv) == FILES
    sent = account.service.requests()
    assert [r["action"] for r in sent] == ["request_otp", "verify_otp"]
    assert sent[0]["file_id"] == file_id and sent[0]["email"] == EMAIL
    assert sent[0]["folder_path"] == str(zv.folder)
    assert sent[1]["otp"] == "654321"


def test_sign_out_forgets_the_account(zv, account):
    account.sign_in_file()
    term = account.start()
    term.expect("已登录 VIP：" + EMAIL)
    term.expect("输入 v 退出登录：")
    term.type("v")
    term.expect("退出登录：已退出 VIP 登录。")
    term.expect("为当前文件夹设置一个访问密码。")
    term.expect("输入 v 登录VIP：")
    account.lock_with_password(term)
    assert term.finish() == 0, term.text()
    assert not account.file.exists()
    assert account.service.requests() == []  # signing out tells nobody; the lock registers nothing


def test_refused_code_keeps_the_user_signed_out(zv, account):
    account.service.script(answer({"ok": True}), answer({"ok": False, "error": "验证码错误。"}, 400))
    term = account.start()
    term.expect("输入 v 登录VIP：")
    term.type("v")
    term.expect("邮箱地址：")
    term.type(EMAIL)
    term.expect("登录验证码：")
    term.type("000000")
    term.expect("登录VIP：验证码错误。")
    term.expect("为当前文件夹设置一个访问密码。")
    term.expect("输入 v 登录VIP：")
    term.type("x")  # not a choice
    term.expect("请直接按回车，或输入 v。")
    account.lock_with_password(term)
    assert term.finish() == 0, term.text()
    assert not account.file.exists()
    assert zv.entries() == [VAULT]


def test_unregistered_recovery_is_locked_with_a_warning(zv, account):
    account.sign_in_file()
    account.service.script(answer({"ok": False, "error": "服务暂时不可用。"}, 503))
    term = account.start()
    account.lock_with_password(term)
    term.expect("加密完成：文件夹已加密，但邮箱找回密码对它不可用，请牢记密码。")
    term.expect("原因：服务暂时不可用。")
    assert term.finish() == 0, term.text()
    assert zv.entries() == [VAULT]
    assert account.service.actions() == ["register_recovery"]


RECOVERY_FAILURES = [
    # (name, lock signed in, signed in at unlock, scripted answers, what is said, requests)
    ("no recovery wrap", False, True, [],
     "找回密码：这个文件夹加密时没有登录 VIP 邮箱，无法通过邮箱找回密码。", []),
    ("nobody signed in", True, False, [],
     "找回密码：本机没有登录 VIP 邮箱，无法通过邮箱找回密码。", []),
    ("service refuses the code request", True, True,
     [answer({"ok": False, "error": "请求过于频繁，请稍后再试。"}, 429)],
     "找回密码：请求过于频繁，请稍后再试。", ["request_otp"]),
    ("service sends no secret", True, True, [answer({"ok": True}), answer({"ok": True})],
     "找回密码：服务器没有返回有效的一次性恢复信息。", ["request_otp", "verify_otp"]),
    ("wrong code", True, True,
     [answer({"ok": True}), answer({"ok": False, "error": "一次性密码错误或已过期。"}, 400)],
     "找回密码：一次性密码错误或已过期。", ["request_otp", "verify_otp"]),
]


@pytest.mark.parametrize("case", RECOVERY_FAILURES, ids=[c[0] for c in RECOVERY_FAILURES])
def test_recovery_failures_leave_the_vault_and_the_choice(zv, account, case):
    _, signed_in_at_lock, signed_in_at_unlock, answers, said, actions = case
    if signed_in_at_lock:
        account.sign_in_file()
    account.lock()
    if not signed_in_at_unlock and account.file.exists():
        account.file.unlink()
    if signed_in_at_unlock:
        account.sign_in_file()

    account.service.reset()
    account.service.script(*answers)
    term = account.start()
    term.expect("输入 r 找回密码：")
    term.type("r")
    if "verify_otp" in actions:
        term.expect("一次性密码：")
        term.type("111111")
    term.expect(said)
    # The user may still type the password.
    term.expect("输入 r 找回密码：")
    term.type("")
    term.expect("密码：")
    term.type("right")
    assert term.finish() == 0, term.text()
    assert folder_files(zv) == FILES
    assert account.service.actions() == actions


def test_empty_code_gives_up_quietly(zv, account):
    account.sign_in_file()
    account.lock()
    account.service.reset()
    term = account.start()
    term.type("r")
    term.expect("一次性密码：")
    term.type("   ")
    term.expect("输入 r 找回密码：")
    term.type("")
    term.expect("密码：")
    term.type("right")
    assert term.finish() == 0, term.text()
    after_code = term.text().split("一次性密码：", 1)[1]
    assert not any(line.startswith("找回密码：") for line in after_code.splitlines())
    assert account.service.actions() == ["request_otp"]
