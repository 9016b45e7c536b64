"""Tests of zorvane-recovery with real parts: the service over HTTPS on loopback, an SMTP
sink that receives the mails, SQLite and a throw-away PostgreSQL cluster.

Pass the built service with --service=PATH. A missing tool skips its tests on a developer's
machine and fails them in CI (CI=true).
"""
import os
import shutil
import tempfile
from pathlib import Path

import pytest

import harness


def pytest_addoption(parser):
    parser.addoption("--service", required=True,
                     help="path of the service's test build (zorvane_recovery_clock: its clock can be moved)")
    parser.addoption("--production-service", default=None,
                     help="path of the built zorvane-recovery itself, for what only it does")
    parser.addoption("--zorvane-loopback", default=None,
                     help="the Linux program built for a recovery service on loopback (the whole story)")
    parser.addoption("--recovery-port", type=int, default=47443, help="the port that build calls on 127.0.0.1")
    # story_windows.py only (run by naming the file): the Windows program under Wine.
    parser.addoption("--zorvane-exe", default=None, help="zorvane_loopback.exe")
    parser.addoption("--gui-driver", default=None, help="gui_driver.exe (gui_probe.dll beside it)")
    parser.addoption("--trust-ca", default=None, help="trust_ca.exe")


def missing(reason):
    if os.environ.get("CI") == "true":
        pytest.fail(reason + " (required in CI)")
    pytest.skip(reason)


@pytest.fixture(scope="session")
def binary(request):
    return request.config.getoption("--service")


@pytest.fixture(scope="session")
def production_binary(request):
    path = request.config.getoption("--production-service")
    if not path:
        missing("--production-service is not given")
    return path


@pytest.fixture(scope="session")
def workdir():
    d = Path(tempfile.mkdtemp(prefix="zv-service-tests-"))
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="session")
def tls(workdir):
    return harness.make_tls(workdir)


def provide(make):
    """A real part of the tests, stopped when they end."""
    try:
        part = make()
    except harness.MissingTool as e:
        missing(str(e))
    yield part
    part.stop()


@pytest.fixture(scope="session")
def smtp():
    yield from provide(harness.SmtpSink)


@pytest.fixture(scope="session")
def postgres():
    yield from provide(harness.PostgresCluster)


@pytest.fixture(params=["sqlite", "postgresql"])
def storage(request, tmp_path):
    """Settings of a fresh, empty database of each kind."""
    if request.param == "sqlite":
        return {"storage": "sqlite", "sqlite_path": str(tmp_path / "recovery.sqlite")}
    pg = request.getfixturevalue("postgres")
    return {"storage": "postgresql", "postgres_conninfo": pg.conninfo(pg.new_database()),
            "postgres_password_file": str(pg.password_file)}


@pytest.fixture
def start(binary, tmp_path, smtp, tls):
    """Starts services: start(storage_settings, name="a", **extra_settings)."""
    started = []

    def _start(storage, name="a", **kwargs):
        kwargs.setdefault("movable_clock", True)
        svc = harness.Service(binary, tmp_path / name, smtp.port, tls, storage, **kwargs)
        started.append(svc)
        return svc

    yield _start
    # A clean stop on SIGTERM (under the sanitizers also: no leak, no memory error).
    codes = [(svc.stop(), svc) for svc in started]
    for code, svc in codes:
        assert code == 0, svc.log()[-3000:]


@pytest.fixture
def service(start, storage):
    return start(storage)
