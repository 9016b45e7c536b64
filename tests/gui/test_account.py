"""The lock dialog's sign-in / sign-out button against the recovery service double."""
from typing import NamedTuple, Optional

import pytest

from dialogs import (SIGN_IN, SIGN_OUT, SIGNED_IN_STATUS, SIGNED_OUT_STATUS, escape_all, matches,
                     open_email_input, open_lock, text_input_controls)
from gui_client import VK_ESCAPE, VK_RETURN, eventually

EMAIL = "reader@example.com"


def status_and_button(driver, lock):
    controls = driver.controls(lock)
    return controls[1]["text"], next(c["text"] for c in controls if c["id"] == 9)


# What is typed, the validation line, whether OK is enabled. The check works on the trimmed text.
EMAIL_CHECK = [
    ("reader", "邮箱地址需要包含 @", False),
    ("reader@example", "邮箱格式不正确", False),
    ("reader@@example.com", "邮箱格式不正确", False),
    ("  reader@example.com\t", "邮箱格式正确", True),
    ("   ", "请输入邮箱地址", False),
    ("read er@example.com", "邮箱格式不正确", False),
    ("读者@例子.中国", "邮箱格式正确", True),
    ("", "请输入邮箱地址", False),
]


def test_email_check_follows_every_change(app, driver):
    hwnd, stack = open_email_input(app, driver)
    seen = []
    for text, _, _ in EMAIL_CHECK:
        driver.set_text(hwnd, 100, text)
        controls = driver.controls(hwnd)
        seen.append((text, controls[4]["text"], next(c["enabled"] for c in controls if c["id"] == 1)))
    assert seen == EMAIL_CHECK
    escape_all(driver, stack)
    assert app.exit_code() == 0


@pytest.mark.parametrize("where", ["in the box", "on the window"])
def test_return_needs_a_valid_address(app, driver, service, where):
    email_dialog, stack = open_email_input(app, driver)
    driver.set_text(email_dialog, 100, "reader@example")
    driver.key(email_dialog, VK_RETURN, control_id=100 if where == "in the box" else None)
    # Posted after the Return, so handled after it: the dialog is still there to be cancelled.
    driver.key(email_dialog, VK_ESCAPE)
    assert driver.wait_gone(email_dialog)
    escape_all(driver, stack[1:])
    assert app.exit_code() == 0
    assert service.requests() == []


def sign_in_until_code_dialog(driver, lock, typed_email):
    """Presses the button, types the email, confirms, dismisses the notice; returns the code dialog."""
    driver.click(lock, 9)
    email_dialog = driver.wait_prompt(exclude=[lock])
    driver.set_text(email_dialog, 100, typed_email)
    driver.key(email_dialog, VK_RETURN, control_id=100)
    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == (
        SIGN_IN, "登录验证码已发送到 VIP 邮箱。", "information", lock)
    driver.dismiss_msgbox(box["hwnd"])
    return driver.wait_prompt(exclude=[lock])


def test_sign_in_and_sign_out(app, driver, account, service):
    lock, _ = open_lock(app, driver)
    code_dialog = sign_in_until_code_dialog(driver, lock, "  " + EMAIL + " ")
    seen, expected = matches(driver.controls(code_dialog),
                             text_input_controls(SIGN_IN, "请输入邮箱收到的登录验证码", "登录验证码"))
    assert seen == expected
    # The code dialog belongs to the lock dialog, which stays visible but takes no input
    # meanwhile, so a click on it cannot hide the code dialog behind it.
    assert driver.window(code_dialog)["owner"] == lock
    assert driver.window(lock)["visible"] and not driver.window(lock)["enabled"]
    driver.set_text(code_dialog, 100, " 246810 ")
    driver.click(code_dialog, 1)

    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == (SIGN_IN, "VIP 登录成功。", "information", lock)
    assert not driver.window(lock)["enabled"]  # an owned box disables its owner while it is shown
    assert account.content() == b'{"email":"reader@example.com"}'
    assert status_and_button(driver, lock) == (SIGNED_IN_STATUS + EMAIL, SIGN_OUT)
    driver.dismiss_msgbox(box["hwnd"])
    device = service.requests()[0][1]["device_id"]
    assert service.requests() == [
        ("request_login_otp", {"action": "request_login_otp", "device_id": device, "email": EMAIL}),
        ("verify_login_otp", {"action": "verify_login_otp", "device_id": device, "email": EMAIL, "otp": "246810"}),
    ]

    driver.click(lock, 9)
    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == (SIGN_OUT, "已退出 VIP 登录。", "information", lock)
    assert account.content() is None
    assert status_and_button(driver, lock) == (SIGNED_OUT_STATUS, SIGN_IN)
    driver.dismiss_msgbox(box["hwnd"])
    assert len(service.requests()) == 2  # signing out does not tell the service

    driver.click(lock, 2)
    assert app.exit_code() == 0
    assert app.snapshot() == app.original


def test_sign_out_when_the_account_file_is_already_gone(app, driver, account):
    account.sign_in(EMAIL)
    lock, _ = open_lock(app, driver)
    account.path.unlink()
    driver.click(lock, 9)
    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"]) == (SIGN_OUT, "已退出 VIP 登录。", "information")
    assert status_and_button(driver, lock) == (SIGNED_OUT_STATUS, SIGN_IN)
    driver.dismiss_msgbox(box["hwnd"])
    driver.key(lock, VK_ESCAPE)
    assert app.exit_code() == 0


NOT_REACHED = object()


class Failure(NamedTuple):
    answers: list  # the service's answers, in order: (error text, status), or None for {"ok":true}
    code: object  # what is typed into the code dialog: None cancels it; NOT_REACHED: it never opens
    error: Optional[str]  # the error box's text; None: nothing is shown
    actions: list  # the requests the service receives


SIGN_IN_FAILURES = {
    "code request refused": Failure([("该邮箱暂时无法接收验证码", 403)], NOT_REACHED, "该邮箱暂时无法接收验证码",
                                    ["request_login_otp"]),
    "code refused": Failure([None, ("验证码错误或已过期", 400)], "135790", "验证码错误或已过期",
                            ["request_login_otp", "verify_login_otp"]),
    "code dialog cancelled": Failure([], None, None, ["request_login_otp"]),
    "code left empty": Failure([], "   ", None, ["request_login_otp"]),
}


@pytest.mark.parametrize("case", SIGN_IN_FAILURES)
def test_failed_sign_in_stays_signed_out(app, driver, account, service, case):
    failure = SIGN_IN_FAILURES[case]
    service.script(*[service.refusal(*a) if a else {} for a in failure.answers])
    lock, _ = open_lock(app, driver)

    if failure.code is NOT_REACHED:
        driver.click(lock, 9)
        email_dialog = driver.wait_prompt(exclude=[lock])
        driver.set_text(email_dialog, 100, EMAIL)
        driver.click(email_dialog, 1)
    else:
        code_dialog = sign_in_until_code_dialog(driver, lock, EMAIL)
        if failure.code is None:
            driver.key(code_dialog, VK_ESCAPE, control_id=100)
        else:
            driver.set_text(code_dialog, 100, failure.code)
            driver.key(code_dialog, VK_RETURN, control_id=100)
        assert driver.wait_gone(code_dialog)

    if failure.error is None:
        # Nothing is shown: the next press of the button asks for the email again.
        driver.click(lock, 9)
        again = driver.wait_prompt(exclude=[lock])
        assert driver.msgboxes() == []
        assert driver.controls(again)[2]["cue"] == "邮箱地址"
        escape_all(driver, [again])
    else:
        box = driver.wait_msgbox()
        assert (box["title"], box["text"], box["icon"], box["owner"]) == (SIGN_IN, failure.error, "error", lock)
        driver.dismiss_msgbox(box["hwnd"])

    assert account.content() is None
    assert status_and_button(driver, lock) == (SIGNED_OUT_STATUS, SIGN_IN)
    assert [action for action, _ in service.requests()] == failure.actions
    escape_all(driver, [lock])
    assert app.exit_code() == 0


def open_sign_in_at(driver, lock, phase):
    """Starts a sign-in and goes on until `phase`; returns the window open at that point."""
    driver.click(lock, 9)
    email_dialog = driver.wait_prompt(exclude=[lock])
    if phase == "email prompt":
        return email_dialog
    driver.set_text(email_dialog, 100, EMAIL)
    driver.click(email_dialog, 1)
    box = driver.wait_msgbox()
    if phase == "notice that the code was sent":
        return box["hwnd"]
    driver.dismiss_msgbox(box["hwnd"])
    return driver.wait_prompt(exclude=[lock])


class ClosedUnderSignIn(NamedTuple):
    close: object  # how the lock dialog is closed
    actions: list  # what the service has received by then


# The phase of the sign-in in which the lock dialog is closed (by the system, say: the user
# cannot reach it while it is disabled).
CLOSED_UNDER_SIGN_IN = {
    "email prompt": ClosedUnderSignIn(lambda driver, lock: driver.close(lock), []),
    "notice that the code was sent": ClosedUnderSignIn(lambda driver, lock: driver.key(lock, VK_ESCAPE),
                                                       ["request_login_otp"]),
    "code prompt": ClosedUnderSignIn(lambda driver, lock: driver.click(lock, 2), ["request_login_otp"]),
}


@pytest.mark.parametrize("phase", CLOSED_UNDER_SIGN_IN)
def test_closing_the_lock_dialog_stops_the_sign_in(app, driver, account, service, phase):
    case = CLOSED_UNDER_SIGN_IN[phase]
    lock, _ = open_lock(app, driver)
    open_window = open_sign_in_at(driver, lock, phase)
    driver.watch_msgboxes(lock)
    case.close(driver, lock)

    # Everything closes at once, cancelled, and no further box opens, not even for a moment.
    assert app.exit_code() == 0
    assert not driver.window(open_window)["exists"]
    assert driver.msgboxes_opened() == 0
    assert [action for action, _ in service.requests()] == case.actions
    assert account.content() is None
    assert app.snapshot() == app.original


def test_a_second_press_starts_no_second_sign_in(app, driver, account, service):
    lock, _ = open_lock(app, driver)
    email_dialog = open_sign_in_at(driver, lock, "email prompt")
    assert driver.window(email_dialog)["owner"] == lock
    assert not driver.window(lock)["enabled"]
    # The lock dialog is disabled, so only a program can press its button now. The press is
    # handled before the Escape posted after it.
    driver.click(lock, 9)
    driver.key(email_dialog, VK_ESCAPE)
    assert driver.wait_gone(email_dialog)
    assert [p["hwnd"] for p in driver.prompts()] == [lock]
    assert driver.msgboxes() == []
    assert driver.window(lock)["enabled"]
    driver.key(lock, VK_ESCAPE)
    assert app.exit_code() == 0
    assert service.requests() == []


def test_a_second_press_signs_out_once(app, driver, account):
    account.sign_in(EMAIL)
    lock, _ = open_lock(app, driver)
    driver.click(lock, 9)
    box = driver.wait_msgbox()
    driver.watch_msgboxes(lock)
    driver.click(lock, 9)  # handled before the OK posted after it
    driver.dismiss_msgbox(box["hwnd"])
    assert status_and_button(driver, lock) == (SIGNED_OUT_STATUS, SIGN_IN)
    assert [p["hwnd"] for p in driver.prompts()] == [lock]
    assert driver.msgboxes() == [] and driver.msgboxes_opened() == 0
    driver.key(lock, VK_ESCAPE)
    assert app.exit_code() == 0


def test_the_wait_cursor_shows_while_the_service_is_asked(app, driver, account, service):
    # The service answers after 6 s: the cursor is read many times meanwhile.
    service.script({"delay_ms": 6000})
    lock, _ = open_lock(app, driver)
    email_dialog = open_sign_in_at(driver, lock, "email prompt")
    driver.set_text(email_dialog, 100, EMAIL)
    assert not driver.cursor_is_wait(lock)
    driver.click(email_dialog, 1)
    assert eventually(lambda: driver.cursor_is_wait(lock), True)
    box = driver.wait_msgbox()
    assert not driver.cursor_is_wait(lock)  # the arrow is back for the notice
    driver.dismiss_msgbox(box["hwnd"])
    code_dialog = driver.wait_prompt(exclude=[lock])
    assert not driver.cursor_is_wait(lock)
    escape_all(driver, [code_dialog, lock])
    assert app.exit_code() == 0
