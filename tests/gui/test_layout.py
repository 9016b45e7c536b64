"""Each dialog as it opens: the window, and every control in order of creation."""
import pytest

from gui_client import VK_TAB, eventually

from dialogs import (CAPTION, email_input_controls, escape_all, lock_controls, matches,
                     open_email_input, open_lock, open_unlock, unlock_controls)

WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000  # the system adds it to every top-level window
WS_EX_WINDOWEDGE = 0x100  # the system adds it to a window with a dialog frame

# name: (how to open it, what is in the account file, the expected controls, window height)
DIALOGS = {
    "unlock": (open_unlock, None, unlock_controls(), 300),
    "lock, signed out": (open_lock, None, lock_controls(), 410),
    # The stored email is trimmed when it is read.
    "lock, signed in": (open_lock, {"email": "  reader@example.com "}, lock_controls("reader@example.com"), 410),
    "lock, invalid account email": (open_lock, {"email": "reader@example"}, lock_controls(), 410),
    "lock, account file not an object": (open_lock, ["reader@example.com"], lock_controls(), 410),
    "email input": (open_email_input, None, email_input_controls(), 300),
}


@pytest.mark.parametrize("name", DIALOGS)
def test_controls(app, driver, account, name):
    open_dialog, stored, expected, _ = DIALOGS[name]
    if stored is not None:
        account.write(stored)
    hwnd, stack = open_dialog(app, driver)
    eventually(lambda: driver.focus(hwnd), 100)  # the focus is set once the window shows
    controls = driver.controls(hwnd)

    seen, want = matches(controls, expected)
    assert seen == want
    assert {c["font_face"] for c in controls} == {"Segoe UI"}
    assert all(c["visible"] for c in controls)
    # An empty e-mail address cannot be confirmed.
    disabled = [c["id"] for c in controls if not c["enabled"]]
    assert disabled == ([1] if name == "email input" else [])
    assert [c["id"] for c in controls if c["focused"]] == [100]

    escape_all(driver, stack)
    assert app.exit_code() == 0


@pytest.mark.parametrize("name", ["unlock", "lock, signed out", "email input"])
def test_window(app, driver, name):
    open_dialog, _, _, height = DIALOGS[name]
    hwnd, stack = open_dialog(app, driver)
    window = driver.window(hwnd)
    screen_width, screen_height = driver.screen()

    assert window["caption"] == CAPTION
    assert window["class"] == "ZorvanePasswordPrompt"
    assert window["style"] & ~(WS_VISIBLE | WS_CLIPSIBLINGS) == 0xC80000
    assert window["style"] & WS_VISIBLE
    assert window["exstyle"] & ~WS_EX_WINDOWEDGE == 0x9
    # A nested prompt belongs to the dialog it was opened from; a dialog of its own has no owner.
    assert window["owner"] == (stack[1] if len(stack) > 1 else 0)
    rect = window["rect"]
    assert (rect["right"] - rect["left"], rect["bottom"] - rect["top"]) == (500, height)
    assert (rect["left"], rect["top"]) == ((screen_width - 500) // 2, (screen_height - height) // 2)
    # Nothing sticks out of the client area.
    for c in driver.controls(hwnd):
        assert c["x"] + c["w"] <= window["client_width"] and c["y"] + c["h"] <= window["client_height"], c

    escape_all(driver, stack)
    assert app.exit_code() == 0



# Tab typed in a control moves the focus to the next one that takes it, in order of creation,
# and round to the first.
TAB_ORDER = {
    "unlock": [100, 1, 2, 4],
    "lock, signed out": [100, 101, 1, 2, 9],
}


@pytest.mark.parametrize("name", TAB_ORDER)
def test_tab_order(app, driver, name):
    hwnd, stack = DIALOGS[name][0](app, driver)
    order = TAB_ORDER[name]
    seen = [eventually(lambda: driver.focus(hwnd), order[0])]  # the focus is set once the window shows
    for _ in order:
        driver.key(hwnd, VK_TAB, control_id=seen[-1])
        seen.append(eventually(lambda: driver.focus(hwnd), order[len(seen) % len(order)]))
    assert seen == order + order[:1]
    escape_all(driver, stack)
    assert app.exit_code() == 0
