"""How a test reaches each dialog, and what each dialog's controls must be."""
from gui_client import VK_ESCAPE

VERSION = "1.18"
CAPTION = "Zorvane v" + VERSION

# Control kinds: class, style, extended style.
LABEL = ("Static", 0x50000000, 0)
EDIT = ("Edit", 0x50010080, 0x200)
PASSWORD = ("Edit", 0x500100A0, 0x200)
DEFAULT_BUTTON = ("Button", 0x50010001, 0)
BUTTON = ("Button", 0x50010000, 0)

# Fonts: LOGFONT height and weight; every one is asked for as Segoe UI.
TITLE = (-25, 600)
NORMAL = (-15, 400)
SMALL = (-12, 400)

ANY = object()  # a text the tests do not fix (a wording left to the dialog's author)

SIGNED_OUT_STATUS = "为当前文件夹设置一个访问密码。"
SIGNED_IN_STATUS = "已登录 VIP："
SIGN_IN = "登录VIP"
SIGN_OUT = "退出登录"


def control(kind, text, x, y, w, h, control_id, font, cue=""):
    cls, style, exstyle = kind
    return {"class": cls, "text": text, "x": x, "y": y, "w": w, "h": h, "id": control_id, "style": style,
            "exstyle": exstyle, "font_height": font[0], "font_weight": font[1], "cue": cue}


def unlock_controls():
    return [
        control(LABEL, "恢复文件夹  v" + VERSION, 40, 30, 360, 34, 0, TITLE),
        control(LABEL, "请输入密码以恢复文件夹内容", 40, 76, 420, 24, 0, NORMAL),
        control(PASSWORD, "", 40, 112, 420, 34, 100, NORMAL, "请输入恢复密码"),
        control(DEFAULT_BUTTON, "确定", 380, 174, 80, 34, 1, NORMAL),
        control(BUTTON, "取消", 292, 174, 80, 34, 2, NORMAL),
        control(BUTTON, "找回密码", 40, 174, 96, 34, 4, NORMAL),
    ]


def lock_controls(email=None):
    return [
        control(LABEL, "安全加密  v" + VERSION, 40, 30, 360, 34, 0, TITLE),
        control(LABEL, SIGNED_IN_STATUS + email if email else SIGNED_OUT_STATUS, 40, 72, 420, 24, 0, NORMAL),
        control(LABEL, "加密成功后原明文文件会被移除，请牢记密码。", 40, 98, 420, 22, 0, SMALL),
        control(LABEL, "输入密码", 40, 144, 220, 22, 0, SMALL),
        control(LABEL, "确认密码", 40, 220, 220, 22, 0, SMALL),
        control(PASSWORD, "", 40, 168, 420, 34, 100, NORMAL, "请输入加密密码"),
        control(PASSWORD, "", 40, 244, 420, 34, 101, NORMAL, "请再次输入相同密码"),
        control(DEFAULT_BUTTON, "加密", 380, 314, 80, 34, 1, NORMAL),
        control(BUTTON, "取消", 292, 314, 80, 34, 2, NORMAL),
        control(BUTTON, SIGN_OUT if email else SIGN_IN, 144, 314, 96, 34, 9, NORMAL),
    ]


def text_input_controls(title, message, cue, email=False):
    """The text-input dialog; the e-mail variant has its validation line between OK and cancel."""
    controls = [
        control(LABEL, title, 40, 30, 360, 34, 0, TITLE),
        control(LABEL, message, 40, 76, 420, 24, 0, NORMAL),
        control(EDIT, "", 40, 112, 420, 34, 100, NORMAL, cue),
        control(DEFAULT_BUTTON, "确定", 380, 174, 80, 34, 1, NORMAL),
    ]
    if email:
        controls.append(control(LABEL, "请输入邮箱地址", 40, 150, 330, 20, 0, SMALL))
    controls.append(control(BUTTON, "取消", 292, 174, 80, 34, 2, NORMAL))
    return controls


def email_input_controls():
    return text_input_controls(SIGN_IN, ANY, "邮箱地址", email=True)


WS_DISABLED = 0x08000000


def seen_as_expected(seen):
    """The fields of a read control that the tables above fix, for comparing with them. Whether
    a control is enabled (WS_DISABLED) is the tests' own question, not part of its kind."""
    fixed = {key: seen[key] for key in ("class", "text", "x", "y", "w", "h", "id", "style", "exstyle",
                                        "font_height", "font_weight", "cue")}
    fixed["style"] &= ~WS_DISABLED
    return fixed


def matches(seen_controls, expected_controls):
    """Both lists as comparable lists (ANY texts taken from what was seen), plus the faces."""
    seen = [seen_as_expected(c) for c in seen_controls]
    expected = [dict(e) for e in expected_controls]
    for s, e in zip(seen, expected):
        if e["text"] is ANY:
            e["text"] = s["text"]
    return seen, expected


# Ways to open each dialog from a fresh App; each returns the dialog's hwnd and a function
# that leaves it (and every dialog under it) by Escape, so the program can end.

def open_lock(app, driver):
    hwnd = app.open(driver)
    return hwnd, [hwnd]


def open_unlock(app, driver):
    assert app.cli("--lock", "pw") == 0
    hwnd = app.open(driver)
    return hwnd, [hwnd]


def open_email_input(app, driver):
    lock, _ = open_lock(app, driver)
    driver.click(lock, 9)
    inner = driver.wait_prompt(exclude=[lock])
    return inner, [inner, lock]


def escape_all(driver, stack):
    """Escape on each dialog, innermost first, each gone before the next."""
    for hwnd in stack:
        driver.key(hwnd, VK_ESCAPE)
        assert driver.wait_gone(hwnd)
