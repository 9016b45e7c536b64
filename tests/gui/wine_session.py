"""One Xvfb display and one fresh Wine prefix for a whole GUI run, and the driver in it.

Used by the GUI tests (conftest.py) and by scripts/render-dialogs.sh. The prefix is made in a
temporary folder, never the user's own or the build's, and is removed at the end."""
import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from gui_client import Driver

SCREEN = (1024, 768)
# Chinese text needs a font that has the glyphs: the dialogs ask for Segoe UI, Wine's message
# boxes use Tahoma. The Sharp face of WenQuanYi Zen Hei has drawn bitmaps for the small sizes
# (12 and 15 px); the outline face is rendered there without grey levels and loses strokes.
# Message boxes take the system's message font, which Wine makes Tahoma at 11 px, a size the
# Sharp face has no bitmaps for; Windows itself uses Segoe UI at 9 pt (12 px), and so does this
# prefix (a LOGFONTW: height -12, weight 400, DEFAULT_CHARSET, "Segoe UI").
CHINESE_FONT = "WenQuanYi Zen Hei Sharp"
FONT_REPLACEMENTS = """REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Segoe UI"="{font}"
"Tahoma"="{font}"

[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]
"MessageFont"=hex:f4,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,90,01,00,00,00,00,00,01,\\
  00,00,00,00,53,00,65,00,67,00,6f,00,65,00,20,00,55,00,49,00,00,00,00,00,\\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00
"""


# Every Wine process starts without address randomization, as tests/tools/wine-run explains:
# with it, Wine's heap now and then lands where Wine must map a fixed page, and the start fails.
NO_RANDOM = ["setarch", os.uname().machine, "-R"]
WINE = [*NO_RANDOM, "wine"]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def start_xvfb():
    """Starts Xvfb on a display number it picks itself; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                xvfb.kill()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class WineSession:
    def __init__(self, driver_exe):
        missing = [tool for tool in ("Xvfb", "wine", "wineboot", "wineserver") if shutil.which(tool) is None]
        if missing:
            raise RuntimeError(f"missing {', '.join(missing)}: scripts/setup-deps.sh installs them")
        self.root = Path(tempfile.mkdtemp(prefix="zv-gui-"))
        self.xvfb = None
        self.driver = None
        try:
            self.xvfb, display = start_xvfb()
            self.env = dict(os.environ, DISPLAY=display, WINEPREFIX=str(self.root / "prefix"), WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=")
            subprocess.run([*NO_RANDOM, "wineboot", "-i"], env=self.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            fonts = self.root / "fonts.reg"
            fonts.write_text(FONT_REPLACEMENTS.format(font=CHINESE_FONT))
            self.run("reg", "import", windows_path(fonts))
            # The driver keeps the prefix's wineserver up until stop().
            self.driver = Driver([*WINE, str(driver_exe)], self.env)
        except BaseException:
            self.stop()
            raise

    def run(self, exe, *args, cwd=None, check=True):
        """Runs a Windows program to its end; returns the CompletedProcess."""
        return subprocess.run([*WINE, str(exe), *args], env=self.env, cwd=cwd, check=check, timeout=300,
                              capture_output=True)

    def start(self, exe, *args, cwd=None, output=None):
        """Starts a Windows program and returns its Popen. Given an open file output, the
        program's output goes there, with Wine's own error messages."""
        env = self.env if output is None else dict(self.env, WINEDEBUG="fixme-all")
        return subprocess.Popen([*WINE, str(exe), *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=output, stderr=output)

    @property
    def account_file(self):
        """%AppData%\\Zorvane\\account.json of the prefix's user."""
        users = [p for p in (self.root / "prefix" / "drive_c" / "users").iterdir() if p.name != "Public"]
        assert len(users) == 1, users
        return users[0] / "AppData" / "Roaming" / "Zorvane" / "account.json"

    def stop(self):
        try:
            if self.driver is not None:
                self.driver.stop()
        finally:
            if (self.root / "prefix").exists():
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            if self.xvfb is not None:
                self.xvfb.terminate()
                self.xvfb.wait(timeout=30)
            shutil.rmtree(self.root, ignore_errors=True)
