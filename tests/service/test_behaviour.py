"""What a user of the program can rely on, on SQLite and on PostgreSQL alike: sign-in and
recovery codes, registration once per folder and email, recovery from any device, expiry,
single use, wrong-try and rate limits, mail failures, and what is kept at rest."""
import secrets
import subprocess

import pytest

from harness import device_id, file_id, recovery_secret

WRONG = "验证码不正确，请检查后重新输入。"
LOCKED = "验证码输错次数太多，已经失效，请重新获取。"
GONE = "验证码已过期或已使用，请重新获取。"
# A recovery code's every refusal but the day limit: wrong, used up, expired or never issued.
NOT_VALID = "验证码不正确或已经失效，请检查后重新输入，或者重新获取。"
TOO_MANY = "请求过于频繁，请稍后再试。"
TOO_MANY_MAILS = "发送到这个邮箱的验证邮件太多，请稍后再试。"
# The reply to every recovery code request that passes the limits, registered or not.
RECOVERY_CODE_SENT = "如果这个文件夹用这个邮箱登记过找回密码，一次性密码已经发到这个邮箱。"


def new_email():
    return f"user-{secrets.token_hex(4)}@example.org"


class User:
    """One person with one mailbox, acting from one device (as the program would); with an
    address, through a proxy that appends it to X-Forwarded-For (trust_forwarded_for)."""

    def __init__(self, svc, smtp, email=None, device=None, address=None):
        self.svc, self.smtp = svc, smtp
        self.email = email or new_email()
        self.device = device or device_id()
        self.headers = [("X-Forwarded-For", address)] if address else []

    def call(self, action, **fields):
        return self.svc.call(action, headers=self.headers, device_id=self.device, email=self.email, **fields)

    def request_login_code(self):
        seen = self.smtp.count(self.email)
        assert self.call("request_login_otp") == (200, {"ok": True, "message": "登录验证码已发送。"})
        return self.smtp.wait_code(self.email, after=seen)[0]

    def sign_in(self):
        assert self.call("verify_login_otp", otp=self.request_login_code())[0] == 200

    def request_recovery_code(self, fid, folder="C:\\Users\\李雷\\Documents\\私人"):
        seen = self.smtp.count(self.email)
        assert self.call("request_otp", file_id=fid, folder_path=folder) == (
            200, {"ok": True, "message": RECOVERY_CODE_SENT})
        return self.smtp.wait_code(self.email, after=seen)


def test_sign_in_register_and_recover_from_another_device(service, smtp):
    owner = User(service, smtp)
    owner.sign_in()
    fid, secret = file_id(), recovery_secret()
    assert owner.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200

    # The folder was copied to a new computer that never signed in.
    elsewhere = User(service, smtp, email=owner.email)
    code, mail = elsewhere.request_recovery_code(fid, "D:\\备份\\照片 & <旧的>")
    assert mail["Subject"] == "Zorvane 找回密码一次性密码"
    assert mail["To"] == owner.email
    assert "\n    照片 & <旧的>\n" in mail.get_content().replace("\r\n", "\n")  # the folder's name, not its whole path
    assert "10 分钟" in mail.get_content()
    assert elsewhere.call("verify_otp", file_id=fid, otp=code) == (200, {"ok": True, "recovery_secret": secret})


def test_sign_in_mail_and_code(service, smtp):
    user = User(service, smtp)
    code = user.request_login_code()
    mail = smtp.wait_message(user.email)
    assert mail["Subject"] == "Zorvane VIP 登录验证码"
    assert "10 分钟" in mail.get_content()
    # The code is bound to the device that asked for it.
    assert User(service, smtp, email=user.email).call("verify_login_otp", otp=code) == (
        400, {"ok": False, "error": GONE})
    assert user.call("verify_login_otp", otp=code) == (200, {"ok": True, "message": "登录成功。"})


def test_registration_needs_a_sign_in_from_that_device(service, smtp):
    user = User(service, smtp)
    fid, secret = file_id(), recovery_secret()
    refusal = (403, {"ok": False, "error": "这个邮箱还没有在这台电脑上完成 VIP 登录，请先登录再加密。"})
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret) == refusal
    user.sign_in()
    other_device = User(service, smtp, email=user.email)
    assert other_device.call("register_recovery", file_id=fid, recovery_secret=secret) == refusal
    # Another email signed in on the same device does not count either.
    assert User(service, smtp, device=user.device).call("register_recovery", file_id=fid,
                                                        recovery_secret=secret) == refusal
    # Email case does not make another mailbox.
    assert User(service, smtp, email=user.email.upper(), device=user.device).call(
        "register_recovery", file_id=fid, recovery_secret=secret)[0] == 200


def test_a_registration_is_never_overwritten(service, smtp):
    user = User(service, smtp)
    user.sign_in()
    fid, secret = file_id(), recovery_secret()
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    # The client retrying is fine; another secret for the same pair is not.
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    assert user.call("register_recovery", file_id=fid, recovery_secret=recovery_secret()) == (
        409, {"ok": False, "error": "这个文件夹已经用这个邮箱登记过找回密码，不能更改。"})
    code, _ = user.request_recovery_code(fid)
    assert user.call("verify_otp", file_id=fid, otp=code)[1]["recovery_secret"] == secret


@pytest.mark.parametrize("kind", ["login", "recovery"])
def test_code_lifetime_single_use_and_replacement(service, smtp, kind):
    user = User(service, smtp)
    user.sign_in()
    fid = file_id()
    assert user.call("register_recovery", file_id=fid, recovery_secret=recovery_secret())[0] == 200

    def request():
        return user.request_login_code() if kind == "login" else user.request_recovery_code(fid)[0]

    def verify(code):
        if kind == "login":
            return user.call("verify_login_otp", otp=code)
        return user.call("verify_otp", file_id=fid, otp=code)

    gone, wrong = (GONE, WRONG) if kind == "login" else (NOT_VALID, NOT_VALID)
    # Valid for ten minutes...
    code = request()
    service.advance(590)  # leaves the real clock a few seconds
    assert verify(code)[0] == 200
    # ... and only once.
    assert verify(code) == (400, {"ok": False, "error": gone})
    # Not after ten minutes.
    code = request()
    service.advance(601)
    assert verify(code) == (400, {"ok": False, "error": gone})
    # A new request replaces the old code.
    first, second = request(), request()
    if first != second:
        assert verify(first) == (400, {"ok": False, "error": wrong})
    assert verify(second)[0] == 200


def test_wrong_tries_end_the_code(service, smtp):
    user = User(service, smtp)
    code = user.request_login_code()
    wrong = f"{(int(code) + 1) % 1000000:06d}"
    for _ in range(4):
        assert user.call("verify_login_otp", otp=wrong) == (400, {"ok": False, "error": WRONG})
    assert user.call("verify_login_otp", otp="not a code") == (400, {"ok": False, "error": LOCKED})
    assert user.call("verify_login_otp", otp=code) == (400, {"ok": False, "error": GONE})
    # A fresh code starts a fresh count.
    assert user.call("verify_login_otp", otp=user.request_login_code())[0] == 200


def test_mails_per_email_are_limited(start, storage, smtp):
    svc = start(storage, extra={"max_mails_per_email": "3", "rate_window_seconds": "3600"})
    email = new_email()
    # Three mails from three devices; the fourth is refused whoever asks, and no mail leaves.
    for _ in range(3):
        User(svc, smtp, email=email).request_login_code()
    assert User(svc, smtp, email=email).call("request_login_otp") == (
        429, {"ok": False, "error": TOO_MANY_MAILS})
    assert smtp.count(email) == 3
    # Other mailboxes are not affected; the next window allows mails again.
    User(svc, smtp).request_login_code()
    svc.advance(3600)
    User(svc, smtp, email=email).request_login_code()


@pytest.mark.parametrize("limit,same", [("max_requests_per_device", "device"),
                                        ("max_requests_per_address", "address")])
def test_requests_per_device_and_address_are_limited(start, storage, smtp, limit, same):
    svc = start(storage, extra={limit: "4"})
    device = device_id()
    for _ in range(4):
        status, _ = User(svc, smtp, device=device if same == "device" else None).call(
            "verify_login_otp", otp="123456")
        assert status == 400
    refused = User(svc, smtp, device=device if same == "device" else None).call("verify_login_otp", otp="123456")
    assert refused == (429, {"ok": False, "error": TOO_MANY})
    if same == "device":
        # Another device from the same address still gets through.
        assert User(svc, smtp).call("verify_login_otp", otp="123456")[0] == 400
    svc.advance(3600)
    assert User(svc, smtp, device=device).call("verify_login_otp", otp="123456")[0] == 400


def test_a_failed_mail_is_an_error(start, storage, smtp):
    from harness import free_port
    svc = start(storage, extra={"smtp_port": str(free_port())})
    assert User(svc, smtp).call("request_login_otp") == (502, {"ok": False, "error": "邮件发送失败，请稍后再试。"})


def test_secrets_and_codes_stay_out_of_storage_and_logs(start, storage, smtp, stored_text):
    svc = start(storage)
    user = User(svc, smtp)
    login_code = user.request_login_code()
    assert user.call("verify_login_otp", otp=login_code)[0] == 200
    fid, secret = file_id(), recovery_secret()
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    code, _ = user.request_recovery_code(fid)
    # Keep one code unused in storage, so its hash is there to look at.
    pending = user.request_login_code()
    at_rest = stored_text(storage)
    log = svc.log()
    for text in (secret, pending, fid):
        assert text not in log
    for text in (secret, pending, code):
        assert text not in at_rest
    assert fid in at_rest  # the dump is of the right database
    assert user.call("verify_otp", file_id=fid, otp=code)[1]["recovery_secret"] == secret
    svc.stop()
    assert secret not in svc.log() and code not in svc.log()


@pytest.fixture
def stored_text(request):
    """Everything the database holds, as text."""
    def dump(storage):
        if storage["storage"] == "sqlite":
            with open(storage["sqlite_path"], "rb") as f:
                data = f.read()
            try:
                with open(storage["sqlite_path"] + "-wal", "rb") as f:
                    data += f.read()
            except FileNotFoundError:
                pass
            return data.decode("latin-1")
        pg = request.getfixturevalue("postgres")
        database = storage["postgres_conninfo"].split("dbname=")[1]
        return "".join(pg.sql(f"SELECT * FROM {t}", database)
                       for t in ("codes", "sign_ins", "registrations", "rate_counters"))
    return dump


def test_state_survives_a_restart_and_needs_its_server_key(start, storage, smtp):
    svc = start(storage)
    user = User(svc, smtp)
    user.sign_in()
    fid, secret = file_id(), recovery_secret()
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    svc.stop()

    again = start(storage, name="b", server_key=svc.server_key)
    user.svc = again
    code, _ = user.request_recovery_code(fid)
    assert user.call("verify_otp", file_id=fid, otp=code) == (200, {"ok": True, "recovery_secret": secret})
    again.stop()

    # Under another server key the stored secret cannot be opened: an error, never a wrong secret.
    other = start(storage, name="c")
    user.svc = other
    code, _ = user.request_recovery_code(fid)
    assert user.call("verify_otp", file_id=fid, otp=code) == (
        500, {"ok": False, "error": "找回密码服务暂时出现故障，请稍后再试。"})
