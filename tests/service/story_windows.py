"""The whole story with zorvane.exe under Wine (its loopback test build), against the real
service and the SMTP sink: sign in from the lock dialog by a mailed code, lock, forget the
password, recover from the unlock dialog by a mailed code, folder back.

Not collected with the other service tests (it needs the Windows build); run it by name:
  /usr/bin/python3 -m pytest tests/service/story_windows.py --service=.../zorvane-recovery \\
      --zorvane-exe=.../zorvane_loopback.exe --gui-driver=.../gui_driver.exe \\
      --trust-ca=.../trust_ca.exe --recovery-port=PORT
"""
import importlib.util
import sys
from pathlib import Path

import pytest

import harness

GUI = harness.REPO / "tests" / "gui"
sys.path.insert(0, str(GUI))
from gui_client import VK_RETURN  # noqa: E402
from wine_session import WineSession  # noqa: E402

# The GUI tests' own harness (App: the program in a folder), loaded under another name than ours.
_spec = importlib.util.spec_from_file_location("gui_harness", GUI / "harness.py")
gui_harness = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gui_harness)

EMAIL = "windows-owner@example.org"
PASSWORD = "soon forgotten"


def option(request, name):
    value = request.config.getoption(name)
    if not value:
        pytest.fail(f"{name} is required for the Windows story")
    return Path(value).resolve()


@pytest.fixture(scope="module")
def wine(request):
    session = WineSession(option(request, "--gui-driver"))
    yield session
    session.stop()


def dismiss(driver, owner, title, text):
    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["owner"]) == (title, text, owner)
    driver.dismiss_msgbox(box["hwnd"])


def test_sign_in_lock_forget_and_recover_by_mail(request, wine, start, tmp_path, smtp):
    svc = start({"storage": "sqlite", "sqlite_path": str(tmp_path / "story.sqlite")},
                extra={"listen_port": str(request.config.getoption("--recovery-port"))})
    wine.run(option(request, "--trust-ca"), "add", harness.ca_der_base64(svc.ca_pem))
    driver = wine.driver
    app = gui_harness.App(wine, option(request, "--zorvane-exe"), tmp_path / "folder")
    wine.account_file.unlink(missing_ok=True)
    try:
        # Sign in from the lock dialog with the mailed code, then lock.
        lock = app.open(driver)
        driver.click(lock, 9)
        email_dialog = driver.wait_prompt(exclude=[lock])
        driver.set_text(email_dialog, 100, EMAIL)
        driver.key(email_dialog, VK_RETURN, control_id=100)
        dismiss(driver, lock, "登录VIP", "登录验证码已发送到 VIP 邮箱。")
        code_dialog = driver.wait_prompt(exclude=[lock])
        code, _ = smtp.wait_code(EMAIL)
        driver.set_text(code_dialog, 100, code)
        driver.click(code_dialog, 1)
        dismiss(driver, lock, "登录VIP", "VIP 登录成功。")
        driver.set_text(lock, 100, PASSWORD)
        driver.set_text(lock, 101, PASSWORD)
        driver.click(lock, 1)
        assert app.exit_code() == 0
        assert sorted(app.snapshot()) == [".zorvane.vault", "zorvane.exe"]
        svc.wait_log("outcome=registered")

        # Password forgotten: recovery from the unlock dialog by the mailed code.
        unlock = app.open(driver)
        driver.click(unlock, 4)
        dismiss(driver, unlock, "找回密码", "已发送一次性密码到注册邮箱，有效期 10 分钟。")
        code_dialog = driver.wait_prompt(exclude=[unlock])
        code, mail = smtp.wait_code(EMAIL, after=1)
        assert f"\n    {app.folder.name}\n" in mail.get_content().replace("\r\n", "\n")  # its name only
        driver.set_text(code_dialog, 100, code)
        driver.click(code_dialog, 1)
        assert app.exit_code() == 0
        assert app.snapshot() == app.original
    finally:
        app.kill()
        wine.account_file.unlink(missing_ok=True)
