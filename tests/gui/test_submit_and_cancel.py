"""Confirming a dialog that is not filled in, and leaving a dialog without confirming it."""
import pytest

from dialogs import escape_all, open_email_input, open_lock, open_unlock
from gui_client import VK_ESCAPE, VK_RETURN, eventually

OPEN = {"unlock": open_unlock, "lock": open_lock, "email input": open_email_input}


def press(driver, hwnd, how):
    if how == "OK button":
        driver.click(hwnd, 1)
    elif how == "Return":
        driver.key(hwnd, VK_RETURN)
    else:
        driver.key(hwnd, VK_RETURN, control_id=how)


# name: (dialog, what is typed (control id -> text), how it is confirmed: the OK button, Return on
# the window, or Return typed in the box with that id; the warning, and where the focus goes).
# The focus starts in box 100, so the cases that expect it there press the button, which takes
# the focus.
WARNINGS = {
    "unlock, empty": ("unlock", {}, "OK button", "请输入密码。", 100),
    "lock, empty": ("lock", {}, "OK button", "请输入密码。", 100),
    "lock, only the confirmation": ("lock", {101: "secret"}, "OK button", "请输入密码。", 100),
    "lock, no confirmation": ("lock", {100: "secret"}, 100, "请再次输入确认密码。", 101),
    "lock, confirmation differs in case": ("lock", {100: "secret", 101: "Secret"}, "OK button",
                                           "两次输入的密码不一致。", 101),
    "lock, confirmation has a trailing space": ("lock", {100: "secret", 101: "secret "}, "Return",
                                                "两次输入的密码不一致。", 101),
    # The e-mail dialog's OK is disabled while the box is empty; Return still submits.
    "email input, empty": ("email input", {}, "Return", "请输入内容。", 100),
}


@pytest.mark.parametrize("case", WARNINGS)
def test_incomplete_submit_warns_and_stays_open(app, driver, case):
    dialog, typed, how, warning, focus = WARNINGS[case]
    hwnd, stack = OPEN[dialog](app, driver)
    before = app.snapshot()
    for control_id, text in typed.items():
        driver.set_text(hwnd, control_id, text)
    press(driver, hwnd, how)

    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == ("提示", warning, "warning", 0)
    # The box has no owner: the dialog stays usable while it is shown.
    assert driver.window(hwnd)["enabled"]
    driver.dismiss_msgbox(box["hwnd"])

    assert eventually(lambda: driver.focus(hwnd), focus) == focus
    window = driver.window(hwnd)
    assert window["exists"] and window["visible"]
    texts = {c["id"]: c["text"] for c in driver.controls(hwnd) if c["id"] in (100, 101)}
    assert texts == {i: typed.get(i, "") for i in texts}  # nothing was cleared
    assert driver.msgboxes() == []

    escape_all(driver, stack)
    assert app.exit_code() == 0
    assert app.snapshot() == before


WAYS_OUT = {
    "cancel button": lambda driver, hwnd: driver.click(hwnd, 2),
    "close box": lambda driver, hwnd: driver.close(hwnd),
    "Escape": lambda driver, hwnd: driver.key(hwnd, VK_ESCAPE),
    "Escape in the password box": lambda driver, hwnd: driver.key(hwnd, VK_ESCAPE, control_id=100),
}


@pytest.mark.parametrize("way_out", WAYS_OUT)
@pytest.mark.parametrize("dialog", ["lock", "unlock"])
def test_leaving_changes_nothing(app, driver, dialog, way_out):
    hwnd, _ = OPEN[dialog](app, driver)
    before = app.snapshot()
    # Typed passwords are dropped with the dialog.
    driver.set_text(hwnd, 100, "typed")
    if dialog == "lock":
        driver.set_text(hwnd, 101, "typed")
    WAYS_OUT[way_out](driver, hwnd)

    assert app.exit_code() == 0
    assert app.snapshot() == before
    assert driver.msgboxes() == [] and driver.prompts() == []
