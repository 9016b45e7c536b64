"""An entry that cannot be removed in the middle of a lock (a directory without write
permission, for a user who is not root): the system's error, the vault in place, and every
entry not yet removed still there; unlocking later brings everything back."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import install, plain_entries

VAULT = ".zorvane.vault"
NOBODY = 65534


def as_nobody(exe, *args):
    return subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                           str(exe), *args], capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=300)


@pytest.fixture
def nobody_folder(program):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to run the program as another user")
    base = Path(tempfile.mkdtemp(prefix="zv-fault-", dir="/tmp"))
    os.chmod(base, 0o755)
    folder = base / "folder"
    folder.mkdir()
    yield folder
    for p in [folder, *folder.rglob("*")]:
        if p.is_dir() and not p.is_symlink():
            os.chmod(p, 0o755)
    shutil.rmtree(base)


def chown_all(folder):
    for p in [folder, *folder.rglob("*")]:
        os.lchown(p, NOBODY, NOBODY)


def test_permission_error_during_removal_loses_nothing(program, nobody_folder):
    folder = nobody_folder
    exe = install(program, folder)
    (folder / "a.txt").write_bytes(b"plain")
    (folder / "guarded").mkdir()
    (folder / "guarded" / "keep.txt").write_bytes(b"cannot be unlinked here")
    chown_all(folder)
    os.chmod(folder / "guarded", 0o555)
    expected = plain_entries(folder, exe)

    r = as_nobody(exe, "--lock", "pw")
    assert r.returncode == 1
    keep = folder / "guarded" / "keep.txt"
    assert r.stderr.decode() == f"remove {keep}: Permission denied\n"
    assert (folder / VAULT).exists()
    # The entry that could not go and its directory stay. Other files go a few at a time,
    # so a.txt may be gone already: the vault holds it.
    left = plain_entries(folder, exe)
    assert {k: v for k, v in expected.items() if k.startswith("guarded")} == \
        {k: v for k, v in left.items() if k.startswith("guarded")}
    assert set(left) <= set(expected)

    # The user clears the way; the vault gives back everything, directory mode included.
    os.chmod(folder / "guarded", 0o755)
    shutil.rmtree(folder / "guarded")
    (folder / "a.txt").unlink(missing_ok=True)
    r = as_nobody(exe, "--unlock", "pw")
    assert r.returncode == 0, r.stderr.decode()
    assert plain_entries(folder, exe) == expected
    assert os.stat(folder / "guarded").st_mode & 0o777 == 0o555
