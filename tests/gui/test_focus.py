"""The keyboard focus comes back to the control that had it when a dialog is activated again,
so that typing and pasting go where they went before."""
import pytest

from dialogs import escape_all, open_email_input, open_lock
from gui_client import eventually

EMAIL = "reader@example.com"


def switch_away_and_back(driver, hwnd):
    """Another program comes to the front, then the dialog again (Alt+Tab and back)."""
    other = driver.other_window()
    try:
        driver.activate(other)
        assert eventually(lambda: driver.window(other)["foreground"], True)
        driver.activate(hwnd)
        assert eventually(lambda: driver.window(hwnd)["foreground"], True)
    finally:
        driver.close(other)


def lock_switched_away(app, driver, account):
    lock, stack = open_lock(app, driver)
    driver.set_focus(lock, 101)
    switch_away_and_back(driver, lock)
    return lock, 101, stack


def email_prompt_switched_away(app, driver, account):
    # The user leaves the prompt to look the address up, and comes back to paste it.
    prompt, stack = open_email_input(app, driver)
    # The prompt takes the focus once the system has activated it.
    assert eventually(lambda: driver.focus(prompt), 100) == 100
    switch_away_and_back(driver, prompt)
    return prompt, 100, stack


def lock_after_owned_box(app, driver, account):
    # Signing out shows a notice owned by the lock dialog; the button pressed keeps the focus.
    account.sign_in(EMAIL)
    lock, stack = open_lock(app, driver)
    driver.click(lock, 9)
    box = driver.wait_msgbox()
    assert box["owner"] == lock
    driver.dismiss_msgbox(box["hwnd"])
    return lock, 9, stack


REACTIVATED = {
    "lock dialog, after switching to another program": lock_switched_away,
    "email prompt, after switching to another program": email_prompt_switched_away,
    "lock dialog, after its message box closed": lock_after_owned_box,
}


@pytest.mark.parametrize("case", REACTIVATED)
def test_focus_returns_to_the_control_that_had_it(app, driver, account, case):
    hwnd, focused, stack = REACTIVATED[case](app, driver, account)
    assert eventually(lambda: driver.focus(hwnd), focused) == focused
    escape_all(driver, stack)
    assert app.exit_code() == 0
