"""A disk that fills up during a lock or an unlock: the run fails with the system's error,
the folder keeps what it had, and no temporary name is left behind."""
import os
import subprocess

import pytest

from conftest import install, make_tree, plain_entries, temp_names

VAULT = ".zorvane.vault"
MiB = 1 << 20


@pytest.fixture
def small_disk(tmp_path, program):
    mount = tmp_path / "disk"
    mount.mkdir()
    size = (os.path.getsize(program) // MiB + 16) * MiB
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(mount)],
                       capture_output=True)
    if r.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: " + r.stderr.decode(errors="replace"))
    yield mount
    subprocess.run(["umount", "-l", str(mount)], check=False)


def fill_leaving(mount, free_bytes):
    st = os.statvfs(mount)
    filler = mount / "filler"
    with open(filler, "wb") as f:
        f.write(b"\0" * max(0, st.f_bavail * st.f_frsize - free_bytes))
    return filler


def run(exe, *args):
    return subprocess.run([str(exe), *args], capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=300)


def test_full_disk_during_lock_and_unlock_loses_nothing(program, small_disk):
    folder = small_disk
    exe = install(program, folder)
    expected = make_tree(folder, big=1, big_size=5 * MiB, small_dirs=4, small_per_dir=10)

    filler = fill_leaving(folder, 2 * MiB)
    r = run(exe, "--lock", "pw")
    assert r.returncode == 1
    assert b"No space left on device" in r.stderr, r.stderr.decode()
    assert temp_names(folder) == [] and not (folder / VAULT).exists()
    expected["filler"] = filler.read_bytes()
    assert plain_entries(folder, exe) == expected
    filler.unlink()
    del expected["filler"]

    assert run(exe, "--lock", "pw").returncode == 0
    filler = fill_leaving(folder, 2 * MiB)
    vault = (folder / VAULT).read_bytes()
    r = run(exe, "--unlock", "pw")
    assert r.returncode == 1
    # The system's own words, not the wrong-password message: the password was right.
    assert b"No space left on device" in r.stderr, r.stderr.decode()
    assert (folder / VAULT).read_bytes() == vault
    assert temp_names(folder) == []
    assert sorted(p.name for p in folder.iterdir()) == [VAULT, "filler", "zorvane"]

    filler.unlink()
    r = run(exe, "--unlock", "pw")
    assert r.returncode == 0, r.stderr.decode()
    assert plain_entries(folder, exe) == expected
