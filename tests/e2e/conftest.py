"""End-to-end tests: the built program, run as a user runs it, on temporary folders.

The same tests run against the Linux program and against zorvane.exe under Wine; pass the
program with --zorvane=PATH.
"""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
WINE_RUN = REPO / "tests" / "tools" / "wine-run"


def pytest_addoption(parser):
    parser.addoption("--zorvane", required=True, help="path of the built program (Linux or .exe)")
    parser.addoption("--zorvane-loopback", default=None,
                     help="the same program built to talk to a recovery service on loopback")
    parser.addoption("--recovery-port", type=int, default=47443,
                     help="the loopback build's recovery service port")


class Program:
    """One copy of the program inside a fresh folder, the way a user installs it."""

    def __init__(self, source: Path, folder: Path):
        self.source = source
        self.is_windows = source.suffix.lower() == ".exe"
        self.folder = folder
        self.exe = folder / source.name
        shutil.copy2(source, self.exe)
        # The other build of the same sources, for vaults that must cross between them.
        other = REPO / "dist" / ("zorvane" if self.is_windows else "zorvane.exe")
        self.other = other if other.exists() else None

    def command(self, *args, exe=None):
        exe = Path(exe or self.exe)
        if exe.suffix.lower() == ".exe":
            return [str(WINE_RUN), str(exe), *args]
        return [str(exe), *args]

    def run(self, *args, input=None, exe=None, timeout=600, env=None):
        """Runs the program in this folder; returns the CompletedProcess (bytes)."""
        return subprocess.run(
            self.command(*args, exe=exe),
            input=input,
            stdin=None if input is not None else subprocess.DEVNULL,
            capture_output=True,
            timeout=timeout,
            env=env,
        )

    def run_other(self, *args, **kwargs):
        """Runs the other build's program from this folder (copied in place of this one)."""
        assert self.other is not None
        exe = self.folder / self.other.name
        if not exe.exists():
            shutil.copy2(self.other, exe)
        return self.run(*args, exe=exe, **kwargs)

    def entries(self):
        """Names at the folder's top level, the program excepted."""
        return sorted(p.name for p in self.folder.iterdir() if p.name != self.exe.name)


@pytest.fixture
def zv(request, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    return Program(Path(request.config.getoption("--zorvane")).resolve(), folder)


def stderr_text(result) -> str:
    return result.stderr.decode("utf-8")


@pytest.fixture(scope="module")
def recovery_double(request):
    from recovery_service import RecoveryDouble
    double = RecoveryDouble(request.config.getoption("--recovery-port"))
    yield double
    double.close()
