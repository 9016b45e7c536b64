"""Locking and unlocking a folder through the dialogs, as a user does."""
from dialogs import open_lock, open_unlock, unlock_controls
from gui_client import VK_RETURN

# Spaces at both ends belong to the password: neither dialog trims it.
PASSWORD = "  密码 with spaces "
WRONG_PASSWORD_TEXT = "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。"


def test_lock_and_unlock_through_the_dialogs(app, driver, service):
    lock, _ = open_lock(app, driver)
    driver.set_text(lock, 100, PASSWORD)
    driver.set_text(lock, 101, PASSWORD)
    driver.key(lock, VK_RETURN, control_id=101)
    assert app.exit_code() == 0
    locked = app.snapshot()
    assert sorted(locked) == [".zorvane.vault", "zorvane.exe"]
    # Nobody was signed in: nothing went to the recovery service.
    assert service.requests() == []

    assert app.cli("--unlock", PASSWORD.strip()) == 1
    assert app.snapshot() == locked

    unlock = app.open(driver)
    assert driver.controls(unlock)[0]["text"] == unlock_controls()[0]["text"]
    driver.set_text(unlock, 100, PASSWORD)
    driver.key(unlock, VK_RETURN, control_id=100)
    assert app.exit_code() == 0
    assert app.snapshot() == app.original


def test_wrong_password_is_reported_after_the_dialog_closed(app, driver):
    unlock, _ = open_unlock(app, driver)
    locked = app.snapshot()
    driver.set_text(unlock, 100, "pw ")
    driver.click(unlock, 1)

    box = driver.wait_msgbox()
    assert (box["title"], box["text"], box["icon"], box["owner"]) == ("操作失败", WRONG_PASSWORD_TEXT, "error", 0)
    assert driver.prompts() == []
    driver.dismiss_msgbox(box["hwnd"])
    assert app.exit_code() == 1
    assert app.snapshot() == locked
