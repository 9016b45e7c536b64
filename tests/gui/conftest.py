"""GUI tests: the real zorvane.exe, its dialogs driven under Xvfb and Wine as a user would.

One Xvfb, one fresh Wine prefix, one driver process and one recovery service double serve the
whole run (a Wine process start costs about a second, a prefix about fifteen). Each test gets
its own folder with a copy of the program, signed out unless it signs in itself.
"""
from pathlib import Path

import pytest

from harness import Account, App, RecoveryDouble
from wine_session import WineSession


def pytest_addoption(parser):
    parser.addoption("--zorvane", required=True, help="zorvane_loopback.exe: the program built for the double")
    parser.addoption("--gui-driver", required=True, help="gui_driver.exe (gui_probe.dll beside it)")
    parser.addoption("--trust-ca", required=True, help="trust_ca.exe")
    parser.addoption("--recovery-port", type=int, required=True, help="the port the program calls on 127.0.0.1")


@pytest.fixture(scope="session")
def wine(request):
    try:
        session = WineSession(Path(request.config.getoption("--gui-driver")).resolve())
    except RuntimeError as e:
        pytest.fail(str(e))
    yield session
    session.stop()


@pytest.fixture(scope="session")
def driver(wine):
    return wine.driver


@pytest.fixture(scope="session")
def recovery_double(request, wine):
    double = RecoveryDouble(wine, request.config.getoption("--recovery-port"),
                            Path(request.config.getoption("--trust-ca")).resolve())
    yield double
    double.stop()


@pytest.fixture
def service(recovery_double):
    recovery_double.reset()
    yield recovery_double
    recovery_double.reset()


@pytest.fixture
def account(wine):
    """Nobody signed in at the start and at the end of the test."""
    wine.account_file.unlink(missing_ok=True)
    yield Account(wine.account_file)
    wine.account_file.unlink(missing_ok=True)


@pytest.fixture
def app(request, wine, account, tmp_path):
    """The program in a fresh folder (nobody signed in); killed if a failed test left it running."""
    program = App(wine, Path(request.config.getoption("--zorvane")).resolve(), tmp_path / "folder")
    yield program
    program.kill()
