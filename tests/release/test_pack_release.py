"""scripts/pack-release.py: the release archives are the same bytes whatever the files' modes,
times and order of creation were, and what they hold is what a user should get."""
import gzip
import io
import os
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

PACK = Path(__file__).resolve().parents[2] / "scripts" / "pack-release.py"
EPOCH = 1797406210  # 2026-12-16 07:30:10 UTC


def make_tree(root: Path, reverse: bool, file_mode: int, exe_mode: int, mtime: int):
    """The same contents, created in either order, with the given modes and times."""
    items = [("top/b.txt", b"bee\n"), ("top/a/deep.txt", "文档\n".encode()), ("top/program", b"\x7fELF")]
    for name, data in reversed(items) if reverse else items:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        os.chmod(path, exe_mode if name.endswith("program") else file_mode)
    for path in sorted(root.rglob("*")):
        os.utime(path, (mtime, mtime))


def pack(output: Path, root: Path, env_extra=None):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(env_extra if env_extra is not None else {"SOURCE_DATE_EPOCH": str(EPOCH)})
    return subprocess.run([sys.executable, str(PACK), str(output), str(root)], env=env,
                          capture_output=True, text=True)


@pytest.mark.parametrize("suffix", [".zip", ".tar.gz"])
def test_same_bytes_from_differently_made_trees(tmp_path, suffix):
    first, second = tmp_path / "one", tmp_path / "two" / "elsewhere"
    make_tree(first, reverse=False, file_mode=0o644, exe_mode=0o755, mtime=1_000_000_000)
    make_tree(second, reverse=True, file_mode=0o600, exe_mode=0o700, mtime=1_700_000_000)
    a, b = tmp_path / ("a" + suffix), tmp_path / ("b" + suffix)
    assert pack(a, first).returncode == 0
    assert pack(b, second).returncode == 0
    assert a.read_bytes() == b.read_bytes()


def test_zip_entries(tmp_path):
    make_tree(tmp_path / "in", reverse=True, file_mode=0o600, exe_mode=0o700, mtime=1_000_000_000)
    out = tmp_path / "out.zip"
    assert pack(out, tmp_path / "in").returncode == 0
    with zipfile.ZipFile(out) as archive:
        infos = archive.infolist()
        assert [i.filename for i in infos] == ["top/", "top/a/", "top/a/deep.txt", "top/b.txt", "top/program"]
        modes = {i.filename: i.external_attr >> 16 & 0o7777 for i in infos}
        assert modes == {"top/": 0o755, "top/a/": 0o755, "top/a/deep.txt": 0o644, "top/b.txt": 0o644,
                         "top/program": 0o755}
        assert {i.date_time for i in infos} == {(2026, 12, 16, 7, 30, 10)}
        assert all(i.extra == b"" for i in infos)
        assert archive.read("top/a/deep.txt") == "文档\n".encode()


def test_tar_gz_entries(tmp_path):
    make_tree(tmp_path / "in", reverse=True, file_mode=0o600, exe_mode=0o700, mtime=1_000_000_000)
    out = tmp_path / "out.tar.gz"
    assert pack(out, tmp_path / "in").returncode == 0
    raw = out.read_bytes()
    assert raw[4:8] == b"\0\0\0\0"  # no time in the gzip header
    assert raw[3] & 0x08 == 0  # and no file name
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(raw))) as archive:
        members = archive.getmembers()
        assert [m.name for m in members] == ["top", "top/a", "top/a/deep.txt", "top/b.txt", "top/program"]
        assert [oct(m.mode) for m in members] == [oct(0o755), oct(0o755), oct(0o644), oct(0o644), oct(0o755)]
        assert {(m.mtime, m.uid, m.gid, m.uname, m.gname) for m in members} == {(EPOCH, 0, 0, "root", "root")}
        assert archive.extractfile("top/program").read() == b"\x7fELF"


def test_refuses_without_a_time(tmp_path):
    make_tree(tmp_path / "in", reverse=False, file_mode=0o644, exe_mode=0o755, mtime=1_000_000_000)
    result = pack(tmp_path / "out.zip", tmp_path / "in", env_extra={})
    assert result.returncode != 0 and "SOURCE_DATE_EPOCH" in result.stderr
    assert not (tmp_path / "out.zip").exists()
