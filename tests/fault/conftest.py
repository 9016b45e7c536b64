"""Fault tests of the Linux program: killed runs, a full disk, entries that cannot be
removed. Pass the program with --zorvane=PATH."""
import os
import shutil
from pathlib import Path

import pytest


def pytest_addoption(parser):
    parser.addoption("--zorvane", required=True, help="path of the built Linux program")


@pytest.fixture
def program(request):
    path = Path(request.config.getoption("--zorvane")).resolve()
    if path.suffix.lower() == ".exe":
        pytest.skip("fault tests run against the Linux build")
    return path


def install(program: Path, folder: Path) -> Path:
    exe = folder / "zorvane"
    shutil.copy2(program, exe)
    return exe


def make_tree(folder: Path, big=2, big_size=12 << 20, small_dirs=10, small_per_dir=30):
    """Large files and many small ones; returns rel path -> bytes (None for directories)."""
    expected = {}
    for i in range(big):
        data = os.urandom(big_size + i)
        (folder / f"big{i}.bin").write_bytes(data)
        expected[f"big{i}.bin"] = data
    for d in range(small_dirs):
        sub = folder / f"d{d:02}"
        sub.mkdir()
        expected[f"d{d:02}"] = None
        for j in range(small_per_dir):
            data = os.urandom(64 + j * 97)
            (sub / f"f{j:03}.txt").write_bytes(data)
            expected[f"d{d:02}/f{j:03}.txt"] = data
    return expected


def plain_entries(folder: Path, exe: Path):
    """rel path -> bytes (None for directories) of what is in the folder besides the
    program, the vault and temporary names."""
    out = {}
    for p in sorted(folder.rglob("*")):
        rel = p.relative_to(folder).as_posix()
        if p == exe or rel.startswith(".zorvane"):
            continue
        out[rel] = None if p.is_dir() else p.read_bytes()
    return out


def temp_names(folder: Path):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(".zorvane-"))
