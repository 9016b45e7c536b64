"""The Python side of tests/tools/gui_driver.exe: one driver process for the whole run, one
JSON line per command. Every wait has a deadline; nothing here sleeps for a fixed time."""
import json
import subprocess
import time

WAIT_MS = 20000

VK_TAB = 0x09
VK_RETURN = 0x0D
VK_ESCAPE = 0x1B


class DriverError(Exception):
    pass


class Driver:
    def __init__(self, command, env):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     text=True, encoding="utf-8")

    def call(self, cmd, **args):
        self.proc.stdin.write(json.dumps({"cmd": cmd, **args}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise DriverError(f"the driver ended (exit code {self.proc.poll()})")
        answer = json.loads(line)
        if not answer.pop("ok"):
            raise DriverError(f"{cmd}: {answer['error']}")
        return answer

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def wait_prompt(self, exclude=(), timeout_ms=WAIT_MS):
        return self.call("wait_prompt", exclude=list(exclude), timeout_ms=timeout_ms)["hwnd"]

    def prompts(self):
        return self.call("prompts")["prompts"]

    def windows(self):
        """Every visible top-level window of any program, with its class and caption."""
        return self.call("windows")["windows"]

    def window(self, hwnd):
        return self.call("window", hwnd=hwnd)

    def controls(self, hwnd):
        return self.call("controls", hwnd=hwnd)["controls"]

    def control(self, hwnd, control_id):
        """The first child with that id (labels share id 0: take them from controls())."""
        return next(c for c in self.controls(hwnd) if c["id"] == control_id)

    def focus(self, hwnd):
        """The id of the control that holds the keyboard focus in the window's thread."""
        return self.call("focus", hwnd=hwnd)["id"]

    def set_focus(self, hwnd, control_id):
        """Gives the keyboard focus to the window's control with that id."""
        self.call("set_focus", hwnd=hwnd, id=control_id)

    def activate(self, hwnd):
        """Makes the window the foreground window, as switching to it with Alt+Tab would."""
        self.call("activate", hwnd=hwnd)

    def other_window(self):
        """A new window of another program (the driver's own) to switch to; close() ends it."""
        return self.call("other_window")["hwnd"]

    def cursor_is_wait(self, hwnd):
        """Whether the mouse cursor is the wait cursor of the window's program. The first call
        for a program must come while it answers."""
        return self.call("cursor", hwnd=hwnd)["wait"]

    def watch_msgboxes(self, hwnd):
        """Counts from now on every message box that the window's thread opens, however briefly."""
        self.call("watch_msgboxes", hwnd=hwnd)

    def msgboxes_opened(self):
        return self.call("msgboxes_opened")["count"]

    def set_text(self, hwnd, control_id, text):
        self.call("set_text", hwnd=hwnd, id=control_id, text=text)

    def click(self, hwnd, control_id):
        self.call("click", hwnd=hwnd, id=control_id)

    def key(self, hwnd, vk, control_id=None):
        """A key pressed on the window itself, or typed in its control with that id."""
        if control_id is None:
            self.call("key", hwnd=hwnd, vk=vk)
        else:
            self.call("key", hwnd=hwnd, vk=vk, id=control_id)

    def close(self, hwnd):
        self.call("close", hwnd=hwnd)

    def wait_msgbox(self, exclude=(), timeout_ms=WAIT_MS):
        return self.call("wait_msgbox", exclude=list(exclude), timeout_ms=timeout_ms)

    def msgboxes(self):
        return self.call("msgboxes")["msgboxes"]

    def dismiss_msgbox(self, hwnd):
        """Presses the box's OK button and waits until the box is gone, so that the next wait
        for a message box cannot find this one."""
        self.call("dismiss_msgbox", hwnd=hwnd)
        if not self.wait_gone(hwnd):
            raise DriverError("the message box stayed open")

    def wait_gone(self, hwnd):
        """Waits until the window no longer exists; returns whether it is gone."""
        return not eventually(lambda: self.window(hwnd)["exists"], False)

    def screen(self):
        answer = self.call("screen")
        return answer["width"], answer["height"]


def eventually(read, expected, timeout=WAIT_MS / 1000):
    """Polls read() until it returns expected; returns the last value read either way."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if value == expected or time.monotonic() >= deadline:
            return value
        time.sleep(0.02)
