"""The whole story with the real programs: the Linux program (its loopback test build, on a
pseudo-terminal) signs in by a mailed code, locks a folder with recovery, forgets the
password, and gets the folder back by a mailed recovery code, all against the real service
and the SMTP sink."""
import os
import shutil
import sys
from pathlib import Path

import pytest

import harness

sys.path.insert(0, str(harness.REPO / "tests" / "e2e"))
from test_terminal_account import Terminal  # noqa: E402  (the pseudo-terminal driver)

FILES = {"notes.txt": "机密笔记".encode(), "sub/data.bin": bytes(range(256)) * 64}


@pytest.fixture
def program(request, tmp_path):
    loopback = request.config.getoption("--zorvane-loopback")
    if not loopback:
        if os.environ.get("CI") == "true":
            pytest.fail("--zorvane-loopback is required in CI")
        pytest.skip("needs --zorvane-loopback")
    folder = tmp_path / "私人 文件夹"
    folder.mkdir()
    exe = folder / "zorvane"
    shutil.copy2(loopback, exe)
    for rel, data in FILES.items():
        (folder / rel).parent.mkdir(parents=True, exist_ok=True)
        (folder / rel).write_bytes(data)
    return exe


def folder_files(folder, exe):
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file() and p != exe}


def test_sign_in_lock_forget_and_recover_by_mail(request, program, start, tmp_path, smtp):
    svc = start({"storage": "sqlite", "sqlite_path": str(tmp_path / "story.sqlite")},
                extra={"listen_port": str(request.config.getoption("--recovery-port"))})
    folder = program.parent
    email = "story-owner@example.org"
    env = dict(os.environ, XDG_CONFIG_HOME=str(tmp_path / "config"), ZV_TEST_CA_FILE=svc.ca_pem)

    # Sign in with the code from the mail, then lock.
    term = Terminal([str(program)], folder, env)
    term.expect("输入 v 登录VIP：")
    term.type("v")
    term.expect("邮箱地址：")
    term.type(email)
    term.expect("登录验证码已发送到 VIP 邮箱。")
    code, mail = smtp.wait_code(email)
    assert mail["Subject"] == "Zorvane VIP 登录验证码"
    term.expect("登录验证码：")
    term.type(code)
    term.expect("VIP 登录成功。")
    term.expect("已登录 VIP：" + email)
    term.expect("输入 v 退出登录：")
    term.type("")
    term.expect("输入密码：")
    term.type("soon forgotten")
    term.expect("确认密码：")
    term.type("soon forgotten")
    assert term.finish() == 0, term.text()
    assert "邮箱找回密码对它不可用" not in term.text()
    assert sorted(p.name for p in folder.iterdir()) == [".zorvane.vault", "zorvane"]
    svc.wait_log("outcome=registered")

    # Password forgotten. A wrong code is refused with the service's words, the next press
    # mails a new code, and that one brings the folder back.
    term = Terminal([str(program)], folder, env)
    term.expect("输入 r 找回密码：")
    term.type("r")
    term.expect("找回密码：已发送一次性密码到注册邮箱，有效期 10 分钟。")
    first, mail = smtp.wait_code(email, after=1)
    assert mail["Subject"] == "Zorvane 找回密码一次性密码"
    assert f"\n    {folder.name}\n" in mail.get_content().replace("\r\n", "\n")  # its name, not its path
    term.expect("一次性密码：")
    term.type(f"{(int(first) + 1) % 1000000:06d}")
    term.expect("找回密码：验证码不正确或已经失效，请检查后重新输入，或者重新获取。")
    term.expect("输入 r 找回密码：")
    term.type("r")
    second, _ = smtp.wait_code(email, after=2)
    term.expect("一次性密码：")
    term.type(second)
    assert term.finish() == 0, term.text()
    assert folder_files(folder, program) == FILES
    assert not (folder / ".zorvane.vault").exists()
