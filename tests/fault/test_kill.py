"""A run killed (SIGKILL) at any moment of a lock or an unlock loses nothing: the data is
in the vault, in the folder, or both, and the next runs bring the folder to a known state
with every original byte and no temporary name left."""
import os
import random
import shutil
import signal
import subprocess
import time

from conftest import install, make_tree, plain_entries, temp_names

VAULT = ".zorvane.vault"
CONFLICT_HEAD = "恢复前检测到同名文件或文件夹：\n".encode()
PASSWORD = "kill-test"


def run(exe, *args):
    return subprocess.run([str(exe), *args], capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=300)


def run_killed(exe, delay, *args):
    proc = subprocess.Popen([str(exe), *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    time.sleep(delay)
    proc.send_signal(signal.SIGKILL)
    proc.wait()


def settle(folder, exe, expected):
    """Brings the folder to the unlocked state, checking on the way that every plain entry
    left beside a vault is an exact copy of the original."""
    for _ in range(3):
        if not (folder / VAULT).exists():
            break
        r = run(exe, "--unlock", PASSWORD)
        if r.returncode == 0:
            break
        assert r.stderr.startswith(CONFLICT_HEAD), r.stderr.decode()
        # Entries that are both in the folder and in the vault: they must be the originals
        # (a removal or a move cut short), so putting them aside loses nothing.
        for rel, data in plain_entries(folder, exe).items():
            assert rel in expected, rel
            if data is not None:
                assert data == expected[rel], rel
        for p in list(folder.iterdir()):
            if p != exe and not p.name.startswith(".zorvane"):
                shutil.rmtree(p) if p.is_dir() else p.unlink()
    assert not (folder / VAULT).exists()
    # A run cleans up leftovers when it starts; a run that fails at once still does.
    run(exe, "--unlock", PASSWORD)
    assert temp_names(folder) == []
    assert plain_entries(folder, exe) == expected


def timed(exe, *args):
    start = time.monotonic()
    r = run(exe, *args)
    assert r.returncode == 0, r.stderr.decode()
    return time.monotonic() - start


def test_killed_lock_and_unlock_lose_nothing(program, tmp_path):
    seed = int(os.environ.get("ZV_FAULT_SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    print("seed", seed)
    folder = tmp_path / "folder"
    folder.mkdir()
    exe = install(program, folder)
    expected = make_tree(folder, big=2, big_size=4 << 20, small_dirs=8, small_per_dir=20)
    lock_time = timed(exe, "--lock", PASSWORD)
    unlock_time = timed(exe, "--unlock", PASSWORD)
    assert plain_entries(folder, exe) == expected

    rounds = int(os.environ.get("ZV_FAULT_ROUNDS", "6"))
    for i in range(rounds):
        run_killed(exe, rng.uniform(0, lock_time * 1.1), "--lock", PASSWORD)
        settle(folder, exe, expected)

        assert run(exe, "--lock", PASSWORD).returncode == 0
        run_killed(exe, rng.uniform(0, unlock_time * 1.1), "--unlock", PASSWORD)
        settle(folder, exe, expected)
