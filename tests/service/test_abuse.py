"""What strangers on the internet try against the service, each with the outcome it must
give: limits that hold the attacker without locking the owner out, an address the attacker
cannot forge, guessing bounded per day, no code left behind by a failed mail, and nothing of
the caller's own text in a mail beyond a folder's tamed name.

Clients at different addresses are simulated the way a proxy in front shows them: the
service trusts X-Forwarded-For from its loopback peer (trust_forwarded_for = true)."""
import re

import pytest

from harness import device_id, file_id, recovery_secret
from test_behaviour import (GONE, LOCKED, NOT_VALID, RECOVERY_CODE_SENT, TOO_MANY, TOO_MANY_MAILS, WRONG, User,
                            new_email)

MAIL_FAILED = "邮件发送失败，请稍后再试。"
WRONG_TODAY = "今天验证码输错的次数太多，请 24 小时后再试。"
BAD_EMAIL = "邮箱地址格式不正确。"
OWNER_ADDRESS = "198.51.100.10"


@pytest.fixture
def proxied(start, storage):
    """start(**settings): a service behind a (simulated) proxy, on each storage."""
    return lambda **extra: start(storage, extra={"trust_forwarded_for": "true", **extra})


def registered_owner(svc, smtp):
    """A signed-in owner at OWNER_ADDRESS with one registered folder; (owner, file id, secret)."""
    owner = User(svc, smtp, address=OWNER_ADDRESS)
    owner.sign_in()
    fid, secret = file_id(), recovery_secret()
    assert owner.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    return owner, fid, secret


def wrong(code):
    return f"{(int(code) + 1) % 1000000:06d}"


# --- mail budgets --------------------------------------------------------------------------
def test_sign_in_requests_naming_the_owner_block_neither_recovery_nor_the_owners_sign_in(proxied, smtp):
    svc = proxied()
    owner, fid, secret = registered_owner(svc, smtp)
    # A stranger asks for sign-in codes to the owner's mailbox until refused: five, from
    # their address, are all they get.
    stranger = User(svc, smtp, email=owner.email, address="203.0.113.1")
    statuses = [stranger.call("request_login_otp")[0] for _ in range(7)]
    assert statuses == [200] * 5 + [429] * 2
    # The owner still signs in from their own address, and still recovers.
    owner.sign_in()
    code, _ = owner.request_recovery_code(fid)
    assert owner.call("verify_otp", file_id=fid, otp=code) == (200, {"ok": True, "recovery_secret": secret})

    # Strangers at many addresses together meet the mailbox's cap of ten sign-in mails an
    # hour (the owner's two sign-ins count too): the mailbox is not flooded, and recovery
    # still works.
    for n in range(2, 6):
        User(svc, smtp, email=owner.email, address=f"203.0.113.{n}").call("request_login_otp")
    assert smtp.count(owner.email) == 10 + 1  # ten sign-in mails and the recovery mail
    assert User(svc, smtp, email=owner.email, address="203.0.113.99").call("request_login_otp") == (
        429, {"ok": False, "error": TOO_MANY_MAILS})
    code, _ = owner.request_recovery_code(fid)
    assert owner.call("verify_otp", file_id=fid, otp=code)[0] == 200


def test_spellings_of_one_mailbox_share_its_budgets(proxied, smtp):
    svc = proxied()
    local = f"victim-{device_id()[:8]}"
    spellings = [f"{local}@example.org", f"{local.upper()}@Example.ORG", f"{local}+1@example.org",
                 f"{local}+news@EXAMPLE.org", f"{local}+@example.org", f"{local.capitalize()}+2@example.org"]
    for address in ("203.0.113.20", "203.0.113.21", "203.0.113.22"):
        replies = [svc.call("request_login_otp", headers=[("X-Forwarded-For", address)], device_id=device_id(),
                            email=spellings[n % len(spellings)])[0] for n in range(8)]
        # Five per address, until the mailbox's ten are spent.
        assert replies == ([200] * 5 + [429] * 3 if address != "203.0.113.22" else [429] * 8), address
    assert smtp.count_mailbox(spellings[0]) == 10


def test_mails_per_client_address_are_capped(proxied, smtp):
    svc = proxied(max_mails_per_address="4")
    spray = "203.0.113.30"
    # One address asking codes for many mailboxes: four mails, then refused.
    statuses = [User(svc, smtp, address=spray).call("request_login_otp")[0] for _ in range(6)]
    assert statuses == [200] * 4 + [429] * 2
    assert User(svc, smtp, address=spray).call("request_login_otp") == (429, {"ok": False, "error": TOO_MANY})
    # Recovery requests count against the same cap, registered or not.
    assert User(svc, smtp, address=spray).call("request_otp", file_id=file_id(), folder_path="C:\\x")[0] == 429
    # Another address is not affected.
    assert User(svc, smtp, address="203.0.113.31").call("request_login_otp")[0] == 200


def test_recovery_requests_and_checks_do_not_tell_whose_folder_it_is(proxied, smtp):
    # A stranger with a copy of the vault (its file id) tries emails: registered or not, the
    # answers are the same, and only the registered pair is mailed.
    svc = proxied()
    owner, fid, _ = registered_owner(svc, smtp)
    local, domain = owner.email.split("@")
    stranger = "203.0.113.60"
    asks = [
        # (file id, email, mailed to the owner)
        (fid, owner.email, True),
        (fid, owner.email.upper(), True),  # one mailbox however it is typed
        (fid, new_email(), False),
        (fid, f"{local}+x@{domain}", False),  # another address, and not registered
        (file_id(), owner.email, False),
    ]
    for ask_fid, email, mailed in asks:
        before = len(smtp.messages)  # the service replies once the sink has taken a mail
        reply = svc.call("request_otp", headers=[("X-Forwarded-For", stranger)], device_id=device_id(), email=email,
                         file_id=ask_fid, folder_path="C:\\x")
        assert reply == (200, {"ok": True, "message": RECOVERY_CODE_SENT}), email
        assert len(smtp.messages) == before + mailed, email
        if mailed:
            assert smtp.messages[-1][0] == [owner.email.lower()]
    # Checking a code tells nothing either: the registered pair has a live code, the others
    # have none, and every try counts alike until the address's ten of the day are spent.
    for ask_fid, email in ((fid, owner.email), (file_id(), owner.email), (fid, new_email())):
        replies = [svc.call("verify_otp", headers=[("X-Forwarded-For", stranger)], device_id=device_id(),
                            email=email, file_id=ask_fid, otp="not a code") for _ in range(11)]
        assert replies == [(400, {"ok": False, "error": NOT_VALID})] * 10 + [
            (429, {"ok": False, "error": WRONG_TODAY})], (ask_fid, email)


# --- the client's address ------------------------------------------------------------------
# (case, the X-Forwarded-For lines of request n, one client?) The proxy appends its peer's
# address as the last entry; everything before it is what the client itself sent.
FORWARDED = [
    ("a spoofed line before the proxy's", lambda n: [f"10.9.9.{n}", "198.51.100.1"], True),
    ("spoofed entries in the proxy's line", lambda n: [f"10.8.8.{n}, 10.7.7.{n}, 198.51.100.2"], True),
    ("spoofed lines and entries", lambda n: [f"10.{n}.0.1,10.{n}.0.2", f"10.{n}.0.3 ,  198.51.100.3"], True),
    ("one IPv6 /64", lambda n: [["2001:db8:1:2::1", "2001:DB8:1:2:ffff:ffff:ffff:fffe", "2001:db8:1:2:0:0:0:9",
                                  "2001:db8:1:2:abcd::"][n]], True),
    ("an IPv4 address, also IPv4-mapped", lambda n: ["198.51.100.4" if n % 2 else "::ffff:198.51.100.4"], True),
    ("no address last: the peer counts", lambda n: [["203.0.113.40, garbage", "198.51.100.9:443", "",
                                                     "[2001:db8::1]"][n]], True),
    ("neighbouring IPv6 /64s", lambda n: [f"2001:db8:1:{n + 16:x}::1"], False),
    ("neighbouring IPv4 addresses", lambda n: [f"198.51.100.{200 + n}"], False),
]


def test_the_client_address_is_the_proxys_last_entry(proxied, smtp):
    svc = proxied(max_requests_per_address="3")
    for name, lines, one_client in FORWARDED:
        statuses = [svc.call("verify_login_otp", headers=[("X-Forwarded-For", line) for line in lines(n)],
                             device_id=device_id(), email=new_email(), otp="123456")[0] for n in range(4)]
        assert statuses == ([400, 400, 400, 429] if one_client else [400] * 4), name


# --- guessing ------------------------------------------------------------------------------
@pytest.mark.parametrize("kind", ["login", "recovery"])
def test_guessing_is_capped_per_day(proxied, smtp, kind):
    # Budgets for the many codes the guessers ask for; the wrong tries keep their defaults
    # (5 per code, 10 per address and 25 in all per day).
    svc = proxied(max_recovery_mails_per_folder="50", max_mails_per_email="50", max_login_mails_per_address="50")
    owner, fid, _ = registered_owner(svc, smtp)

    def new_code(user):
        return user.request_login_code() if kind == "login" else user.request_recovery_code(fid)[0]

    def verify(user, otp):
        if kind == "login":
            return user.call("verify_login_otp", otp=otp)
        return user.call("verify_otp", file_id=fid, otp=otp)

    # Guessers at three addresses, each with a device of its own (a sign-in code belongs to
    # the device that asked for it, so a guesser may switch devices at will).
    for address, tries in (("203.0.113.50", 10), ("203.0.113.51", 10), ("203.0.113.52", 5)):
        guesser = User(svc, smtp, email=owner.email, address=address)
        left = tries
        while left:
            code = new_code(guesser)
            for n in range(min(5, left)):
                refusal = NOT_VALID if kind == "recovery" else WRONG if n < 4 else LOCKED
                assert verify(guesser, wrong(code)) == (400, {"ok": False, "error": refusal})
            left -= min(5, left)
        if tries == 10:
            # This address's share of the day is spent: even the right code is not compared.
            assert verify(guesser, new_code(guesser)) == (429, {"ok": False, "error": WRONG_TODAY})
            guesser.device = device_id()
            assert verify(guesser, new_code(guesser)) == (429, {"ok": False, "error": WRONG_TODAY})

    # 25 wrong tries today in all: nobody's code is compared until tomorrow, from anywhere.
    for user in (User(svc, smtp, email=owner.email, address="203.0.113.53"), owner):
        assert verify(user, new_code(user)) == (429, {"ok": False, "error": WRONG_TODAY})
    svc.advance(86400)
    assert verify(owner, new_code(owner))[0] == 200


@pytest.mark.parametrize("kind", ["login", "recovery"])
def test_a_code_whose_mail_failed_is_withdrawn(proxied, smtp, kind):
    svc = proxied()
    owner, fid, _ = registered_owner(svc, smtp)
    # The mail server reads the message, then reports failure: the code must not stay valid.
    smtp.failing.add(owner.email.lower())
    try:
        before = smtp.count(owner.email)
        if kind == "login":
            asked = owner.call("request_login_otp")
        else:
            asked = owner.call("request_otp", file_id=fid, folder_path="C:\\x")
        assert asked == (502, {"ok": False, "error": MAIL_FAILED})
        code, _ = smtp.wait_code(owner.email, after=before)
    finally:
        smtp.failing.discard(owner.email.lower())
    if kind == "login":
        assert owner.call("verify_login_otp", otp=code) == (400, {"ok": False, "error": GONE})
    else:
        assert owner.call("verify_otp", file_id=fid, otp=code) == (400, {"ok": False, "error": NOT_VALID})


# --- what reaches a mail -------------------------------------------------------------------
ADDRESSES = [
    # (address, mailable?)
    ("x@example.org>", False),
    ("<x@example.org>", False),
    ("x@example.org,y@example.org", False),
    ("x;y@example.org", False),
    ('"x y"@example.org', False),
    ("x(comment)@example.org", False),
    (".x@example.org", False),
    ("x.@example.org", False),
    ("x..y@example.org", False),
    ("x@-example.org", False),
    ("x@example-.org", False),
    ("x@exa_mple.org", False),
    ("x@example..org", False),
    ("x@.example.org", False),
    ("x@example.org.", False),
    ("x@[192.0.2.1]", False),
    ("x@192.0.2.1", False),
    ("李雷@example.org", False),
    ("x@例子.中国", False),
    ("x\u3000y@example.org", False),
    ("x\u00a0@example.org", False),
    ("a" * 65 + "@example.org", False),
    ("x@" + "a" * 64 + ".org", False),
    ("first.last+tag@sub.example.co.uk", True),
    ("o'brien@example.org", True),
    ("a_b-c=d@xn--fiqs8s.xn--fiqs8s", True),
    ("x@123.example.org", True),
    ("UPPER@EXAMPLE.ORG", True),
    ("a" * 64 + "@" + "b" * 63 + ".org", True),
]


def test_only_plainly_mailable_addresses_are_mailed(start, tmp_path, smtp):
    svc = start({"storage": "sqlite", "sqlite_path": str(tmp_path / "r.sqlite")},
                extra={"max_mails_per_address": "100"})
    for address, mailable in ADDRESSES:
        before = len(smtp.messages)
        reply = svc.call("request_login_otp", device_id=device_id(), email=address)
        if mailable:
            assert reply[0] == 200, address
            assert smtp.messages[-1][0] == [address.lower()]
        else:
            assert reply == (400, {"ok": False, "error": BAD_EMAIL}), address
            assert len(smtp.messages) == before, address


UNNAMED = "（名称无法显示）"
FOLDERS = [
    # (case, folder_path as sent, the name the mail shows)
    ("Windows path", "C:\\Users\\李雷\\Documents\\私人", "私人"),
    ("forward slashes", "D:/备份/照片 & <旧的>", "照片 & <旧的>"),
    ("trailing separators", "C:\\Users\\x\\工作\\\\", "工作"),
    ("a paragraph in the path", "C:\\您的账户已被冻结，请拨打 400-000-0000 并提供一次性密码\\私人", "私人"),
    ("right-to-left override", "C:\\x\\invoice\u202egpj.exe", "invoicegpj.exe"),
    ("isolates and marks", "C:\\x\\\u2067abc\u2069\u200e\u200f\u061cdef", "abcdef"),
    ("zero-width characters", "C:\\x\\a\u200bb\ufeffc\u2060d\u00ade", "abcde"),
    ("C1 controls", "C:\\x\\a\u0085b\u009bc\u0080", "abc"),
    ("line and paragraph separators", "C:\\x\\第一行\u2028第二行\u2029", "第一行第二行"),
    ("tag characters", "C:\\x\\ok\U000e0041\U000e007f", "ok"),
    ("spaces at the ends", "C:\\x\\\u3000 名字 \u00a0", "名字"),
    ("long name", "C:\\x\\" + "长" * 100, "长" * 64 + "…"),
    ("long name of four-byte characters", "C:\\" + "\U0001f600" * 65, "\U0001f600" * 64 + "…"),
    ("just long enough", "C:\\" + "a" * 64, "a" * 64),
    ("nothing visible", "C:\\x\\\u202e\u200b", UNNAMED),
    ("a drive", "C:\\", "C:"),
]


def test_a_recovery_mail_names_the_folder_only(start, tmp_path, smtp):
    svc = start({"storage": "sqlite", "sqlite_path": str(tmp_path / "r.sqlite")},
                extra={"max_recovery_mails_per_folder": "100", "max_mails_per_address": "100"})
    owner, fid, _ = registered_owner(svc, smtp)
    for case, path, name in FOLDERS:
        _, mail = owner.request_recovery_code(fid, path)
        body = mail.get_content().replace("\r\n", "\n")
        shown = re.search(r"的密码：\n\n    (.*)\n\n一次性密码是", body, re.S)
        assert shown and shown.group(1) == name, case
        assert not re.search("[\u0080-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\U000e0000-\U000e007f]",
                             body), case
