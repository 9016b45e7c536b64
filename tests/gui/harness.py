"""What the GUI tests work with besides the driver: the program in a folder, the account file
of the prefix's user, and the recovery service double."""
import json
import os
import shutil
import ssl
import subprocess
import time
import urllib.request
import warnings
from pathlib import Path

from gui_client import DriverError

TOOLS = Path(__file__).resolve().parents[1] / "tools"
EXIT_TIMEOUT = 60
# A program's first window under Wine shows within a second; a machine busy with other work
# can take longer, which is reported as a warning, not a failure.
FIRST_WINDOW_MS = 30000
SLOW_START_S = 10


class RecoveryDouble:
    """tests/tools/recovery_double.py on the port the program was built for, its CA trusted
    in the prefix."""

    def __init__(self, wine, port, trust_ca):
        self.proc = subprocess.Popen(["/usr/bin/python3", str(TOOLS / "recovery_double.py"), "--port", str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        started = json.loads(self.proc.stdout.readline() or "null")
        if not started:
            raise RuntimeError(f"the recovery double did not start on port {port}")
        self.base = f"https://127.0.0.1:{started['port']}"
        self.tls = ssl.create_default_context(cafile=started["ca_pem"])
        wine.run(trust_ca, "add", started["ca_der_base64"])

    def _control(self, name, body=b"{}"):
        request = urllib.request.Request(self.base + "/__control/" + name, data=body, method="POST")
        with urllib.request.urlopen(request, context=self.tls, timeout=30) as reply:
            return json.loads(reply.read())

    def script(self, *answers):
        """Answers for the next requests, in order; after them every request gets {"ok":true}."""
        self._control("script", json.dumps(list(answers)).encode())

    def requests(self):
        """The program's requests so far, as (action, body) with the body decoded."""
        bodies = [json.loads(r["body"]) for r in self._control("requests")]
        return [(b["action"], b) for b in bodies]

    def reset(self):
        self._control("reset")

    @staticmethod
    def refusal(text, status=400):
        """An answer in which the service refuses with its own error text."""
        return {"status": status, "body": json.dumps({"ok": False, "error": text}, ensure_ascii=False)}

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def snapshot(folder):
    """Every entry below the folder: relative path -> file bytes, or None for a directory."""
    tree = {}
    for path in sorted(Path(folder).rglob("*")):
        tree[path.relative_to(folder).as_posix()] = None if path.is_dir() else path.read_bytes()
    return tree


SAMPLE_FILES = {
    "notes.txt": b"first line\r\nsecond line\r\n",
    "报告/季度 1.bin": bytes(range(256)) * 300,
    "报告/空.txt": b"",
    "a/b/c/deep.dat": os.urandom(70_000),
}


class App:
    """One copy of the program, as zorvane.exe, in a fresh folder with sample files."""

    def __init__(self, wine, source, folder):
        self.wine = wine
        self.folder = folder
        self.exe = folder / "zorvane.exe"
        self.output = folder.parent / f"{folder.name}.output"  # beside the folder, not in it
        folder.mkdir()
        for name, data in SAMPLE_FILES.items():
            path = folder / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        (folder / "empty dir").mkdir()
        shutil.copyfile(source, self.exe)
        self.original = self.snapshot()
        self.proc = None

    def replace_with(self, template):
        """Makes the folder a copy of another one (a folder locked earlier, say)."""
        shutil.rmtree(self.folder)
        shutil.copytree(template, self.folder)

    def start(self):
        with open(self.output, "ab") as output:
            self.proc = self.wine.start(self.exe, cwd=self.folder, output=output)
        return self.proc

    def open(self, driver):
        """Starts the program and returns its first dialog. Should none show, the failure says
        what the program did instead: ended, opened a message box, or shows nothing."""
        started = time.monotonic()
        self.start()
        try:
            hwnd = driver.wait_prompt(timeout_ms=FIRST_WINDOW_MS)
        except DriverError as e:
            raise DriverError(f"{e}: no dialog {FIRST_WINDOW_MS / 1000:.0f} s after the start; "
                              f"{self.report(driver)}") from None
        took = time.monotonic() - started
        if took > SLOW_START_S:
            warnings.warn(f"the program's first dialog took {took:.1f} s to show")
        return hwnd

    def report(self, driver):
        """What the program is doing, for a failure's message."""
        code = self.proc.poll()
        state = "is still running" if code is None else f"ended with exit code {code}"
        output = self.output.read_bytes().decode(errors="replace").strip() if self.output.exists() else ""
        return (f"the program {state}; its dialogs: {driver.prompts()}; message boxes: {driver.msgboxes()}; "
                f"visible windows: {driver.windows()}; its output: {output or 'none'}")

    def exit_code(self):
        return self.proc.wait(timeout=EXIT_TIMEOUT)

    def cli(self, *args):
        """Runs the program's command line to its end; returns the exit code."""
        return self.wine.run(self.exe, *args, cwd=self.folder, check=False).returncode

    def snapshot(self):
        return snapshot(self.folder)

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Account:
    """The prefix user's account file: who is signed in on this machine."""

    def __init__(self, path):
        self.path = path

    def write(self, content):
        """Writes the file with this JSON value."""
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.path.write_text(json.dumps(content, separators=(",", ":")))

    def sign_in(self, email):
        """Writes the file as a finished sign-in leaves it."""
        self.write({"email": email})

    def email(self):
        """The stored email, or None without a file."""
        return json.loads(self.path.read_text())["email"] if self.path.exists() else None

    def content(self):
        return self.path.read_bytes() if self.path.exists() else None
