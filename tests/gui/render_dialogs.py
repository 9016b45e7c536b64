"""Renders the program's dialogs into PNG files for the README (scripts/render-dialogs.sh runs it):

  render_dialogs.py --zorvane zorvane.exe --gui-driver gui_driver.exe --out docs

Each picture is the client area of one window: without a window manager nobody draws captions.
"""
import argparse
import subprocess
import tempfile
from pathlib import Path

from dialogs import escape_all, open_email_input, open_lock, open_unlock
from harness import Account, App
from wine_session import WineSession

EMAIL = "reader@example.com"


def capture(wine, hwnd, path):
    """Grabs the window's client area once two grabs in a row agree (it has finished painting)."""
    window = wine.driver.window(hwnd)
    geometry = f'{window["client_width"]}x{window["client_height"]}+{window["client_x"]}+{window["client_y"]}'
    grab = ["import", "-display", wine.env["DISPLAY"], "-window", "root", "-crop", geometry, "+repage", "-strip",
            "png:-"]
    previous = None
    for _ in range(50):
        picture = subprocess.run(grab, check=True, capture_output=True).stdout
        if picture == previous:
            break
        previous = picture
    path.write_bytes(picture)
    print(path)


def render(wine, exe, out, work):
    driver = wine.driver
    account = Account(wine.account_file)

    app = App(wine, exe, work / "lock")
    lock, _ = open_lock(app, driver)
    capture(wine, lock, out / "dialog-lock.png")
    driver.set_text(lock, 100, "secret")
    driver.set_text(lock, 101, "Secret")
    driver.click(lock, 1)
    box = driver.wait_msgbox()
    capture(wine, box["hwnd"], out / "dialog-message-box.png")
    driver.dismiss_msgbox(box["hwnd"])
    escape_all(driver, [lock])
    app.exit_code()

    app = App(wine, exe, work / "email")
    email, stack = open_email_input(app, driver)
    driver.set_text(email, 100, EMAIL)
    capture(wine, email, out / "dialog-email.png")
    escape_all(driver, stack)
    app.exit_code()

    account.sign_in(EMAIL)
    app = App(wine, exe, work / "signed-in")
    lock, stack = open_lock(app, driver)
    capture(wine, lock, out / "dialog-lock-signed-in.png")
    escape_all(driver, stack)
    app.exit_code()
    account.path.unlink()

    app = App(wine, exe, work / "unlock")
    unlock, stack = open_unlock(app, driver)
    capture(wine, unlock, out / "dialog-unlock.png")
    escape_all(driver, stack)
    app.exit_code()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zorvane", required=True, type=Path)
    parser.add_argument("--gui-driver", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    wine = WineSession(args.gui_driver.resolve())
    try:
        with tempfile.TemporaryDirectory(prefix="zv-render-") as work:
            render(wine, args.zorvane.resolve(), args.out, Path(work))
    finally:
        wine.stop()


if __name__ == "__main__":
    main()
