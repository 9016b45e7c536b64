"""Locking and unlocking a folder from the command line, end to end: every byte, name,
time and read-only flag comes back, and every refusal leaves the folder as it was."""
import io
import os
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from conftest import REPO, stderr_text

sys.path.insert(0, str(REPO / "tests" / "fixtures" / "legacy"))
import make_legacy  # noqa: E402  (the independent writer of version-1 and version-2 vaults)

VAULT = ".zorvane.vault"
WRONG_PASSWORD = "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。\n"
CONFLICT_HEAD = "恢复前检测到同名文件或文件夹：\n"
CONFLICT_TAIL = "\n\n请先重命名或移走这些新建内容，再运行本程序恢复。加密数据不会被删除。\n"
MS = 1_000_000


def make_tree(folder: Path):
    """Nested directories, empty ones, Unicode names, a read-only file, a file spanning
    several chunks, and times on files and directories alike."""
    files = {
        "a.txt": b"alpha\n",
        "A/b.txt": b"upper-case directory",
        "docs/中文名.txt": "内容".encode("utf-8"),
        "docs/sub/Ünïcødé ñ.bin": bytes(range(256)) * 40,
        "docs/sub/empty.dat": b"",
        "big.bin": os.urandom(3 * 1024 * 1024 + 17),
        "readonly.txt": b"do not touch",
    }
    for rel, data in files.items():
        p = folder / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    (folder / "empty dir").mkdir()
    (folder / "docs" / "sub" / "nested-empty").mkdir()
    os.chmod(folder / "readonly.txt", 0o444)
    # Deepest first so that setting a child's time does not move its parent's.
    paths = sorted((p for p in folder.rglob("*")), key=lambda p: -len(str(p)))
    for i, p in enumerate(paths):
        t = 1_500_000_000_000_000_000 + i * 1_234_567_800
        os.utime(p, ns=(t, t), follow_symlinks=False)


def snapshot(zv, skip=()):
    """rel path -> (kind, bytes, writable, mtime in ns) for everything but the program."""
    out = {}
    for p in sorted(zv.folder.rglob("*")):
        rel = p.relative_to(zv.folder).as_posix()
        if rel == zv.exe.name or rel.split("/")[0] in skip or p.name.startswith("zorvane"):
            continue
        st = os.lstat(p)
        data = p.read_bytes() if p.is_file() else None
        writable = bool(st.st_mode & 0o200) if p.is_file() else None
        out[rel] = ("dir" if p.is_dir() else "file", data, writable, st.st_mtime_ns)
    return out


def assert_same(before, after, windows):
    assert sorted(before) == sorted(after)
    for rel, (kind, data, writable, mtime) in before.items():
        got = after[rel]
        assert got[:3] == (kind, data, writable), rel
        # Windows keeps times in steps of 100 ns.
        assert abs(got[3] - mtime) < (100 if windows else 1), rel


def lock(zv, password="pw", **kw):
    return zv.run("--lock", password, **kw)


def test_lock_then_unlock_restores_everything(zv):
    make_tree(zv.folder)
    (zv.folder / ".zorvane-notes.txt").write_bytes(b"reserved names stay")
    before = snapshot(zv, skip={".zorvane-notes.txt"})

    r = lock(zv, "pässwörd 密码")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert zv.entries() == [".zorvane-notes.txt", VAULT]
    assert zv.exe.exists()

    r = zv.run("--unlock", "pässwörd 密码")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert VAULT not in zv.entries()
    assert_same(before, snapshot(zv, skip={".zorvane-notes.txt"}), zv.is_windows)
    assert (zv.folder / ".zorvane-notes.txt").read_bytes() == b"reserved names stay"


def test_wrong_password_leaves_folder_unchanged(zv):
    (zv.folder / "a.txt").write_bytes(b"a")
    assert lock(zv).returncode == 0
    vault = (zv.folder / VAULT).read_bytes()

    r = zv.run("--unlock", "not it")
    assert r.returncode == 1
    assert stderr_text(r) == WRONG_PASSWORD
    assert zv.entries() == [VAULT]
    assert (zv.folder / VAULT).read_bytes() == vault


def test_conflicts_are_listed_and_nothing_is_overwritten(zv):
    (zv.folder / "docs").mkdir()
    (zv.folder / "docs" / "a.txt").write_bytes(b"stored")
    (zv.folder / "z.txt").write_bytes(b"stored")
    assert lock(zv).returncode == 0
    (zv.folder / "docs").mkdir()
    (zv.folder / "docs" / "b.txt").write_bytes(b"new")
    (zv.folder / "z.txt").write_bytes(b"new")

    r = zv.run("--unlock", "pw")
    assert r.returncode == 1
    assert stderr_text(r) == CONFLICT_HEAD + "docs\nz.txt" + CONFLICT_TAIL
    assert zv.entries() == [VAULT, "docs", "z.txt"]
    assert (zv.folder / "z.txt").read_bytes() == b"new"
    assert os.listdir(zv.folder / "docs") == ["b.txt"]


def test_nothing_to_lock(zv):
    (zv.folder / ".zorvane-notes.txt").write_bytes(b"")
    r = lock(zv)
    assert r.returncode == 1
    assert stderr_text(r) == "当前文件夹没有可加密的内容。请把本程序放到需要加密的文件夹内运行。\n"
    assert zv.entries() == [".zorvane-notes.txt"]


def test_entries_the_vault_cannot_hold_refuse_the_lock(zv):
    if zv.is_windows:
        pytest.skip("symbolic links and backslash names are POSIX cases")
    (zv.folder / "d").mkdir()
    (zv.folder / "d" / "f.txt").write_bytes(b"f")
    os.symlink("f.txt", zv.folder / "d" / "link")
    (zv.folder / "d" / "x\\y").write_bytes(b"b")
    os.symlink("d", zv.folder / "top-link")  # at the top level: simply left alone
    r = lock(zv)
    assert r.returncode == 1
    assert stderr_text(r) == "以下内容无法加密，请先移走后再试：\nd/link\nd/x\\y\n"
    assert zv.entries() == ["d", "top-link"]
    assert sorted(os.listdir(zv.folder / "d")) == ["f.txt", "link", "x\\y"]


@pytest.fixture
def bind_mounted_vault(zv):
    """Makes the vault undeletable even for root: a file that is a mount point cannot be
    unlinked (EBUSY). Needs the right to mount."""
    if zv.is_windows:
        pytest.skip("Wine reports the deletion of a busy mount point as done (the unlink "
                    "happens at close, unchecked), so this way cannot make it fail there")
    vault = zv.folder / VAULT
    mounted = []

    def pin():
        r = subprocess.run(["mount", "--bind", str(vault), str(vault)], capture_output=True)
        if r.returncode != 0:
            pytest.skip("cannot bind-mount here: " + r.stderr.decode(errors="replace"))
        mounted.append(vault)

    yield pin
    for v in mounted:
        subprocess.run(["umount", str(v)], check=False)


def test_vault_that_cannot_be_deleted_keeps_vault_and_restores_entries(zv, bind_mounted_vault):
    (zv.folder / "a.txt").write_bytes(b"content")
    assert lock(zv).returncode == 0
    bind_mounted_vault()

    r = zv.run("--unlock", "pw")
    assert r.returncode == 1
    assert stderr_text(r).strip()  # the system's own text
    assert zv.entries() == [VAULT, "a.txt"]
    assert (zv.folder / "a.txt").read_bytes() == b"content"

    # The entries in the folder are the vault's own: the next unlock takes them as they are
    # and fails only where the vault still cannot go; once it can, the unlock completes.
    again = zv.run("--unlock", "pw")
    assert (again.returncode, stderr_text(again)) == (1, stderr_text(r))
    subprocess.run(["umount", str(zv.folder / VAULT)], check=True)
    r = zv.run("--unlock", "pw")
    assert (r.returncode, r.stderr) == (0, b"")
    assert zv.entries() == ["a.txt"]
    assert (zv.folder / "a.txt").read_bytes() == b"content"


LEGACY = [(name, mode, mtime, data) for name, mode, mtime, data in make_legacy.CONTENT]


def expected_legacy(zv, check_times):
    for name, mode, mtime, data in LEGACY:
        p = zv.folder / name
        if data is None:
            assert p.is_dir(), name
            continue
        assert p.read_bytes() == data, name
        assert bool(os.stat(p).st_mode & 0o200) == bool(mode & 0o200), name
        if check_times:
            assert abs(os.stat(p).st_mtime_ns - mtime) < 100, name


def test_version_2_vault_unlocks(zv):
    salt, nonce = os.urandom(16), os.urandom(12)
    (zv.folder / VAULT).write_bytes(make_legacy.vault_v2(
        make_legacy.V2_PASSWORD, 1000, 1000, 7, salt, nonce, LEGACY))
    r = zv.run("--unlock", "wrong")
    assert (r.returncode, stderr_text(r)) == (1, WRONG_PASSWORD)

    r = zv.run("--unlock", make_legacy.V2_PASSWORD)
    assert (r.returncode, r.stderr) == (0, b"")
    expected_legacy(zv, check_times=True)
    assert VAULT not in zv.entries()


def v1_vault(zv, entries):
    salt, nonce = os.urandom(16), os.urandom(12)
    data = make_legacy.vault_v1(make_legacy.V1_PASSWORD, 1000, salt, nonce,
                                make_legacy.zip_of(entries))
    (zv.folder / VAULT).write_bytes(data)


def test_version_1_vault_unlocks(zv):
    v1_vault(zv, LEGACY)
    r = zv.run("--unlock", "wrong")
    assert (r.returncode, stderr_text(r)) == (1, "密码不正确，或加密数据已损坏。\n")
    assert zv.entries() == [VAULT]

    r = zv.run("--unlock", make_legacy.V1_PASSWORD)
    assert (r.returncode, r.stderr) == (0, b"")
    expected_legacy(zv, check_times=False)
    assert VAULT not in zv.entries()


def test_version_1_vault_with_unsafe_name_writes_nothing(zv):
    v1_vault(zv, [("ok.txt", 0o644, 0, b"ok"), ("../escape.txt", 0o644, 0, b"x")])
    r = zv.run("--unlock", make_legacy.V1_PASSWORD)
    assert (r.returncode, stderr_text(r)) == (1, "恢复数据包含不安全路径。\n")
    assert zv.entries() == [VAULT]
    assert not (zv.folder.parent / "escape.txt").exists()


def test_version_1_conflicts_are_listed_once(zv):
    v1_vault(zv, [("same.txt", 0o644, 0, b"1"), ("d/x.txt", 0o644, 0, b"2")])
    (zv.folder / "same.txt").write_bytes(b"mine")
    r = zv.run("--unlock", make_legacy.V1_PASSWORD)
    assert (r.returncode, stderr_text(r)) == (1, CONFLICT_HEAD + "same.txt" + CONFLICT_TAIL)
    assert zv.entries() == [VAULT, "same.txt"]


def test_version_1_extraction_failing_half_way_leaves_the_folder_as_it_was(zv):
    """The ZIP entries go into the staging directory like every other version's: a damaged
    second entry leaves nothing of the first in the folder, and the next try says the same."""
    entries = [("a.txt", 0o644, 0, b"first"), ("b.bin", 0o644, 0, os.urandom(4096))]
    zip_bytes = bytearray(make_legacy.zip_of(entries))
    second = zipfile.ZipFile(io.BytesIO(bytes(zip_bytes))).getinfo("b.bin")
    name_len, extra_len = struct.unpack("<HH", zip_bytes[second.header_offset + 26:second.header_offset + 30])
    zip_bytes[second.header_offset + 30 + name_len + extra_len + 10] ^= 0xFF
    salt, nonce = os.urandom(16), os.urandom(12)
    (zv.folder / VAULT).write_bytes(make_legacy.vault_v1(
        make_legacy.V1_PASSWORD, 1000, salt, nonce, bytes(zip_bytes)))
    for _ in range(2):
        r = zv.run("--unlock", make_legacy.V1_PASSWORD)
        assert r.returncode == 1
        assert stderr_text(r).startswith("zip: "), stderr_text(r)
        assert zv.entries() == [VAULT]


def test_file_system_failure_while_restoring_is_not_a_wrong_password(zv):
    """Two entries of one name: the second cannot be created. That is the file system's
    answer, shown in its words, not a wrong password."""
    salt, nonce = os.urandom(16), os.urandom(12)
    twice = [("a.txt", 0o644, 0, b"one"), ("a.txt", 0o644, 0, b"two")]
    (zv.folder / VAULT).write_bytes(make_legacy.vault_v2(
        make_legacy.V2_PASSWORD, 1000, 1000, 1024, salt, nonce, twice))
    r = zv.run("--unlock", make_legacy.V2_PASSWORD)
    assert r.returncode == 1
    assert stderr_text(r) != WRONG_PASSWORD
    assert "a.txt" in stderr_text(r)
    assert zv.entries() == [VAULT]


def test_names_equal_without_letter_case_refuse_the_windows_lock(zv):
    if not zv.is_windows:
        pytest.skip("Linux restores both names")
    (zv.folder / "Makefile").write_bytes(b"upper")
    (zv.folder / "makefile").write_bytes(b"lower")
    (zv.folder / "src").mkdir()
    (zv.folder / "src" / "A.c").write_bytes(b"a")
    (zv.folder / "src" / "a.C").write_bytes(b"b")
    r = lock(zv)
    assert (r.returncode, stderr_text(r)) == (
        1, "以下内容无法加密，请先移走后再试：\nMakefile\nmakefile\nsrc/A.c\nsrc/a.C\n")
    assert zv.entries() == ["Makefile", "makefile", "src"]


def test_vault_crosses_between_builds(zv):
    if zv.other is None:
        pytest.skip("the other build is not in dist/")
    make_tree(zv.folder)
    before = snapshot(zv)
    r = lock(zv, "shared secret")
    assert (r.returncode, r.stderr) == (0, b"")
    r = zv.run_other("--unlock", "shared secret")
    assert (r.returncode, r.stderr) == (0, b"")
    assert_same(before, snapshot(zv), True)
