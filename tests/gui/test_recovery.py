"""Password recovery by a mailed code from the unlock dialog, and the lock's warning when the
service did not register the folder's recovery secret."""
import json
import shutil
from pathlib import Path
from typing import NamedTuple, Optional

import pytest

from dialogs import escape_all, matches, open_lock, text_input_controls
from gui_client import VK_ESCAPE, VK_RETURN, eventually
from harness import Account, App
from wine_session import windows_path

EMAIL = "owner@example.com"
PASSWORD = "a password nobody remembers"
RECOVERY = "找回密码"
LEGACY_VAULT = Path(__file__).resolve().parents[1] / "fixtures" / "legacy" / "v2.vault"

# The program's own wordings for these cases (src/ui).
NO_RECOVERY_WRAP_TEXT = "这个文件夹加密时没有登录 VIP 邮箱，无法通过邮箱找回密码。"
NOT_SIGNED_IN_TEXT = "本机没有登录 VIP 邮箱，无法通过邮箱找回密码。"
NOT_REGISTERED_TITLE = "加密完成"
NOT_REGISTERED_TEXT = "文件夹已加密，但邮箱找回密码对它不可用，请牢记密码。\n原因：{}"


def lock_through_the_dialog(driver, app):
    lock, _ = open_lock(app, driver)
    driver.set_text(lock, 100, PASSWORD)
    driver.set_text(lock, 101, PASSWORD)
    driver.click(lock, 1)


@pytest.fixture(scope="module")
def wrapped(request, wine, driver, recovery_double, tmp_path_factory):
    """A folder locked through the dialog while signed in, and the registration the service
    received for it (its vault has a recovery wrap)."""
    account = Account(wine.account_file)
    account.sign_in(EMAIL)
    recovery_double.reset()
    app = App(wine, Path(request.config.getoption("--zorvane")).resolve(), tmp_path_factory.mktemp("wrapped") / "f")
    try:
        lock_through_the_dialog(driver, app)
        assert app.exit_code() == 0
        [(action, registration)] = recovery_double.requests()
    finally:
        app.kill()
        wine.account_file.unlink(missing_ok=True)
        recovery_double.reset()
    assert (action, registration["email"]) == ("register_recovery", EMAIL)
    return app.folder, registration


def verified(secret):
    """The service's answer to a verified code."""
    return {"body": json.dumps({"ok": True, "recovery_secret": secret})}


def recovery_requests(registration, folder, otp):
    """The two requests of a recovery for the registered vault, from the given folder."""
    device = registration["device_id"]
    common = {"device_id": device, "email": EMAIL, "file_id": registration["file_id"]}
    return [("request_otp", {"action": "request_otp", **common, "folder_path": windows_path(folder)}),
            ("verify_otp", {"action": "verify_otp", **common, "otp": otp})]


def wait_code_dialog(driver, unlock):
    """Dismisses the notice that the code was sent; returns the code dialog."""
    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == (
        RECOVERY, "已发送一次性密码到注册邮箱，有效期 10 分钟。", "information", unlock)
    driver.dismiss_msgbox(box["hwnd"])
    return driver.wait_prompt(exclude=[unlock])


def test_recovery_by_mailed_code_unlocks_with_the_password_field_empty(app, driver, account, service, wrapped):
    folder, registration = wrapped
    app.replace_with(folder)
    account.sign_in(EMAIL)
    service.script({}, verified(registration["recovery_secret"]))
    unlock = app.open(driver)
    driver.click(unlock, 4)

    code = wait_code_dialog(driver, unlock)
    assert not driver.window(unlock)["visible"]  # hidden while the code is asked for
    seen, expected = matches(driver.controls(code),
                             text_input_controls("一次性密码", "请输入邮箱收到的一次性随机密码", "一次性密码"))
    assert seen == expected
    driver.set_text(code, 100, " 864200 ")
    driver.click(code, 1)

    assert app.exit_code() == 0
    assert app.snapshot() == app.original
    assert service.requests() == recovery_requests(registration, app.folder, "864200")


NOT_REACHED = object()


class Failure(NamedTuple):
    vault: str  # "wrapped": locked while signed in; "password only": locked from the command line; "version 2"
    signed_in: bool
    answers: list  # the service's answers: (error text, status), "no secret", or None for {"ok":true}
    code: object  # typed into the code dialog; None cancels it; NOT_REACHED: it never opens
    error: Optional[str]  # the error box's text; None: nothing is shown
    actions: list  # the requests the service receives


RECOVERY_FAILURES = {
    "no recovery wrap": Failure("password only", True, [], NOT_REACHED, NO_RECOVERY_WRAP_TEXT, []),
    "version-2 vault": Failure("version 2", True, [], NOT_REACHED, "当前加密数据没有启用 VIP 邮箱找回密码。", []),
    "nobody signed in": Failure("wrapped", False, [], NOT_REACHED, NOT_SIGNED_IN_TEXT, []),
    "service refuses": Failure("wrapped", True, [("这个文件夹没有找回记录", 404)], NOT_REACHED, "这个文件夹没有找回记录",
                               ["request_otp"]),
    "code dialog cancelled": Failure("wrapped", True, [], None, None, ["request_otp"]),
    "code left empty": Failure("wrapped", True, [], " \t", None, ["request_otp"]),
    "code refused": Failure("wrapped", True, [None, ("一次性密码不正确", 400)], "111111", "一次性密码不正确",
                            ["request_otp", "verify_otp"]),
    "no secret returned": Failure("wrapped", True, [None, "no secret"], "111111", "服务器没有返回有效的一次性恢复信息。",
                                  ["request_otp", "verify_otp"]),
}


def prepare_vault(app, kind, wrapped_folder):
    if kind == "wrapped":
        app.replace_with(wrapped_folder)
    elif kind == "password only":
        assert app.cli("--lock", PASSWORD) == 0
    else:
        shutil.copyfile(LEGACY_VAULT, app.folder / ".zorvane.vault")


def answer(service, a):
    if a is None:
        return {}
    if a == "no secret":
        return {"body": '{"ok":true}'}
    return service.refusal(*a)


@pytest.mark.parametrize("case", RECOVERY_FAILURES)
def test_failed_recovery_keeps_the_unlock_dialog(app, driver, account, service, wrapped, case):
    failure = RECOVERY_FAILURES[case]
    prepare_vault(app, failure.vault, wrapped[0])
    if failure.signed_in:
        account.sign_in(EMAIL)
    service.script(*[answer(service, a) for a in failure.answers])
    before = app.snapshot()
    unlock = app.open(driver)
    driver.click(unlock, 4)

    if failure.code is not NOT_REACHED:
        code = wait_code_dialog(driver, unlock)
        if failure.code is None:
            driver.key(code, VK_ESCAPE)
        else:
            driver.set_text(code, 100, failure.code)
            driver.key(code, VK_RETURN)
        assert eventually(lambda: driver.window(unlock)["visible"], True)
    if failure.error is None:
        # Nothing is shown: the next press asks the service for a new code.
        driver.click(unlock, 4)
        escape_all(driver, [wait_code_dialog(driver, unlock)])
        assert driver.msgboxes() == []
        actions = failure.actions + ["request_otp"]
    else:
        box = driver.wait_msgbox()
        # The box has no owner: the unlock dialog stays usable for typing the password.
        assert (box["title"], box["text"], box["icon"], box["owner"]) == (RECOVERY, failure.error, "error", 0)
        assert driver.window(unlock)["enabled"]
        driver.dismiss_msgbox(box["hwnd"])
        actions = failure.actions

    assert eventually(lambda: driver.window(unlock)["visible"], True)
    # The focus is back on the button that started the recovery.
    assert eventually(lambda: driver.focus(unlock), 4) == 4
    assert [action for action, _ in service.requests()] == actions
    escape_all(driver, [unlock])
    assert app.exit_code() == 0
    assert app.snapshot() == before


def start_recovery(app, driver, account, service, wrapped):
    """The unlock dialog of the wrapped folder with the recovery's notice open; returns both."""
    app.replace_with(wrapped[0])
    account.sign_in(EMAIL)
    service.script({}, verified(wrapped[1]["recovery_secret"]))
    unlock = app.open(driver)
    driver.click(unlock, 4)
    return unlock, driver.wait_msgbox()


# The unlock dialog closed by the system while the recovery shows its notice (the dialog is
# disabled) or asks for the code (the dialog is hidden): the recovery stops, nothing more is
# shown, nothing is unlocked.
@pytest.mark.parametrize("phase", ["notice that the code was sent", "code prompt"])
def test_closing_the_unlock_dialog_stops_the_recovery(app, driver, account, service, wrapped, phase):
    unlock, box = start_recovery(app, driver, account, service, wrapped)
    before = app.snapshot()
    open_window = box["hwnd"]
    if phase == "code prompt":
        driver.dismiss_msgbox(box["hwnd"])
        open_window = driver.wait_prompt(exclude=[unlock])
    driver.watch_msgboxes(unlock)
    driver.close(unlock)

    assert app.exit_code() == 0
    assert not driver.window(open_window)["exists"]
    assert driver.msgboxes_opened() == 0
    assert app.snapshot() == before
    assert [action for action, _ in service.requests()] == ["request_otp"]


def test_a_second_press_starts_no_second_recovery(app, driver, account, service, wrapped):
    unlock, box = start_recovery(app, driver, account, service, wrapped)
    # While the notice is open the dialog is disabled, while the code is asked for it is
    # hidden: only a program can press its button. Each press is handled before what is
    # posted after it.
    driver.click(unlock, 4)
    driver.dismiss_msgbox(box["hwnd"])
    code = driver.wait_prompt(exclude=[unlock])
    driver.click(unlock, 4)
    driver.key(code, VK_ESCAPE)
    assert driver.wait_gone(code)
    assert eventually(lambda: driver.window(unlock)["visible"], True)
    assert [p["hwnd"] for p in driver.prompts()] == [unlock]
    assert driver.msgboxes() == []
    assert [action for action, _ in service.requests()] == ["request_otp"]
    escape_all(driver, [unlock])
    assert app.exit_code() == 0


def test_lock_warns_when_the_service_did_not_register_the_secret(app, driver, account, service):
    account.sign_in(EMAIL)
    service.script(service.refusal("找回服务维护中", 503))
    lock_through_the_dialog(driver, app)

    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == (
        NOT_REGISTERED_TITLE, NOT_REGISTERED_TEXT.format("找回服务维护中"), "warning", 0)
    assert driver.prompts() == []
    driver.dismiss_msgbox(box["hwnd"])
    assert app.exit_code() == 0
    assert sorted(app.snapshot()) == [".zorvane.vault", "zorvane.exe"]
    assert [action for action, _ in service.requests()] == ["register_recovery"]
    assert account.email() == EMAIL
