"""Two service instances on one PostgreSQL database behave as one service."""
import concurrent.futures

from harness import device_id, file_id, recovery_secret
from test_behaviour import TOO_MANY_MAILS, User, new_email


def test_two_instances_share_codes_registrations_and_limits(start, postgres, smtp, tmp_path):
    storage = {"storage": "postgresql", "postgres_conninfo": postgres.conninfo(postgres.new_database()),
               "postgres_password_file": str(postgres.password_file)}
    clock = tmp_path / "shared-clock"
    clock.write_text("0\n")
    a = start(storage, name="a", clock_file=clock, extra={"max_mails_per_email": "2"})
    b = start(storage, name="b", clock_file=clock, server_key=a.server_key, extra={"max_mails_per_email": "2"})

    # A code mailed by one instance is checked by the other.
    user = User(a, smtp)
    code = user.request_login_code()
    user.svc = b
    assert user.call("verify_login_otp", otp=code)[0] == 200
    fid, secret = file_id(), recovery_secret()
    assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    user.svc = a
    assert user.call("register_recovery", file_id=fid, recovery_secret=recovery_secret())[0] == 409
    code, _ = user.request_recovery_code(fid)
    user.svc = b
    assert user.call("verify_otp", file_id=fid, otp=code)[1]["recovery_secret"] == secret

    # The sign-in mail limit counts both instances' mails: the second is the last one allowed
    # (the recovery mail has a budget of its own).
    user.svc = a
    user.request_login_code()
    user.svc = b
    assert user.call("request_login_otp") == (429, {"ok": False, "error": TOO_MANY_MAILS})


def test_racing_registrations_keep_exactly_one_secret(start, postgres, smtp):
    storage = {"storage": "postgresql", "postgres_conninfo": postgres.conninfo(postgres.new_database()),
               "postgres_password_file": str(postgres.password_file)}
    a = start(storage, name="a")
    b = start(storage, name="b", server_key=a.server_key)
    user = User(a, smtp)
    user.sign_in()
    fids = [file_id() for _ in range(10)]
    secrets_a = {f: recovery_secret() for f in fids}
    secrets_b = {f: recovery_secret() for f in fids}

    def register(svc, fid, secret):
        return svc.call("register_recovery", device_id=user.device, email=user.email, file_id=fid,
                        recovery_secret=secret)[0]

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        futures = {(f, side): pool.submit(register, svc, f, s[f])
                   for f in fids for side, svc, s in (("a", a, secrets_a), ("b", b, secrets_b))}
    for f in fids:
        statuses = sorted([futures[(f, "a")].result(), futures[(f, "b")].result()])
        assert statuses == [200, 409], statuses
    # The secret a recovery returns is the one whose registration was accepted.
    f = fids[0]
    winner = secrets_a[f] if futures[(f, "a")].result() == 200 else secrets_b[f]
    code, _ = User(b, smtp, email=user.email).request_recovery_code(f)
    assert b.call("verify_otp", device_id=device_id(), email=user.email, file_id=f, otp=code)[1][
        "recovery_secret"] == winner


def test_service_carries_on_after_the_database_restarts(start, postgres, smtp):
    storage = {"storage": "postgresql", "postgres_conninfo": postgres.conninfo(postgres.new_database()),
               "postgres_password_file": str(postgres.password_file), "postgres_connections": "2"}
    svc = start(storage)
    user = User(svc, smtp)
    user.sign_in()
    postgres.restart()
    # Every pooled connection finds its session gone and opens a new one; no request fails.
    fid, secret = file_id(), recovery_secret()
    for _ in range(3):
        assert user.call("register_recovery", file_id=fid, recovery_secret=secret)[0] == 200
    code, _ = user.request_recovery_code(fid)
    assert user.call("verify_otp", file_id=fid, otp=code)[1]["recovery_secret"] == secret
