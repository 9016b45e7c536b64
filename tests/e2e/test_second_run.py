"""A second run started while the first still locks or unlocks the folder (a user who
double-clicks again while nothing is shown) changes nothing, not even the start-up cleanup,
and says why; the first run finishes as if it had been alone.

The first run is frozen (SIGSTOP) at a phase seen from outside, the second run goes against
it, then the first goes on. Other rounds run both at once with no freezing at all."""
import os
import random
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import REPO

VAULT = ".zorvane.vault"
PASSWORD = "second-run"
BUSY = "另一个 Zorvane 正在处理这个文件夹，请等它完成后再试。\n"
ALREADY_LOCKED = "当前文件夹已经处于加密状态。\n"
NOTHING_TO_UNLOCK = "当前文件夹没有可恢复的加密数据。\n"
# Rounds of truly concurrent second runs per action (more for a longer soak); fewer under
# Wine, where every start costs about a second.
ROUNDS = os.environ.get("ZV_SECOND_RUN_ROUNDS")


def make_tree(folder: Path):
    """A few large files (several chunks each) and many small ones: rel path -> bytes."""
    expected = {}
    for i in range(3):
        data = os.urandom((6 << 20) + i)
        (folder / f"big{i}.bin").write_bytes(data)
        expected[f"big{i}.bin"] = data
    for d in range(6):
        sub = folder / f"d{d}"
        sub.mkdir()
        for j in range(40):
            data = os.urandom(50 + 31 * j)
            (sub / f"f{j:02}.txt").write_bytes(data)
            expected[f"d{d}/f{j:02}.txt"] = data
    return expected


def plain_files(folder: Path, ignore=()):
    out = {}
    for p in folder.rglob("*"):
        rel = p.relative_to(folder).as_posix()
        if p.is_file() and not rel.startswith(".zorvane") and p.name not in ignore:
            out[rel] = p.read_bytes()
    return out


def listing(folder: Path):
    """Every entry below the folder with its kind and size: what a frozen run leaves."""
    return sorted((p.relative_to(folder).as_posix(), p.is_dir(), 0 if p.is_dir() else p.stat().st_size)
                  for p in folder.rglob("*"))


def top(folder: Path):
    try:
        return [e.name for e in os.scandir(folder)]
    except FileNotFoundError:
        return []


def writing_vault(folder, exe):
    return any(n.startswith(".zorvane-") and n.endswith(".vault") for n in top(folder))


def removing_plain(folder, exe):
    names = top(folder)
    return VAULT in names and any(n.startswith("d") or n.startswith("big") for n in names)


def staging(folder, exe):
    return any(n.startswith(".zorvane-restore-") for n in top(folder))


def moving_back(folder, exe):
    names = top(folder)
    return any(n.startswith(".zorvane-restore-") for n in names) and any(
        n.startswith("d") or n.startswith("big") for n in names)


class FirstRun:
    """The first run, started in its own process so that it can be frozen and thawed."""

    def __init__(self, zv, *args, exe=None):
        self.proc = subprocess.Popen(zv.command(*args, exe=exe), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.folder = zv.folder

    def freeze_at(self, phase, exe, timeout=120):
        """Freezes the run as soon as the phase is seen; False if it ended before."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if phase(self.folder, exe):
                os.kill(self.proc.pid, signal.SIGSTOP)
                if self.proc.poll() is None and self.wait_stopped():
                    return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.0005)
        raise AssertionError(f"phase {phase.__name__} never came")

    def wait_stopped(self, timeout=30):
        """Waits until every thread of the run has stopped: the signal only asks, and a call
        already on its way (a rename, say) still completes. False if the run ended first."""
        deadline = time.monotonic() + timeout
        tasks = Path(f"/proc/{self.proc.pid}/task")
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                states = [(t / "stat").read_text().rsplit(")", 1)[1].split()[0] for t in tasks.iterdir()]
            except (FileNotFoundError, IndexError):
                states = []  # a thread ended while it was read: look again
            if states and all(state in ("T", "t") for state in states):
                return True
            time.sleep(0.001)
        raise AssertionError("the first run did not stop")

    def thaw(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def finish(self):
        out, err = self.proc.communicate(timeout=600)
        return self.proc.returncode, err.decode("utf-8")


def locked(zv, expected):
    r = zv.run("--lock", PASSWORD)
    assert r.returncode == 0, r.stderr.decode()
    return expected


def check_unlocks_to(zv, expected, ignore=()):
    """The folder holds a complete vault (or the plain tree): it ends unlocked with every
    byte and no temporary name."""
    if (zv.folder / VAULT).exists():
        r = zv.run("--unlock", PASSWORD)
        assert r.returncode == 0, r.stderr.decode()
    assert plain_files(zv.folder, ignore={zv.exe.name, *ignore}) == expected
    assert [n for n in top(zv.folder) if n.startswith(".zorvane")] == []


def second_program(zv, kind):
    """The program the second run starts: the same file, a second copy in the folder, or on
    Windows the same folder reached through another drive letter."""
    if kind == "same":
        return None, ()
    if kind == "copy":
        copy = zv.folder / ("copy-" + zv.exe.name)
        shutil.copy2(zv.exe, copy)
        return copy, (copy.name,)
    assert kind == "drive"
    prefix = Path(os.environ.get("ZV_WINEPREFIX", REPO / "build" / "wineprefix"))
    letter = prefix / "dosdevices" / "y:"
    if letter.is_symlink():
        letter.unlink()
    letter.symlink_to(zv.folder)
    return "y:\\" + zv.exe.name, ()


LOCK_PHASES = [writing_vault, removing_plain]
UNLOCK_PHASES = [staging, moving_back]


# Every phase with the same program; a second copy and another drive letter at one phase
# each of the runs they can meet.
CASES = [(a, p, "same") for a, phases in (("--lock", LOCK_PHASES), ("--unlock", UNLOCK_PHASES)) for p in phases]
CASES += [("--unlock", staging, "copy"), ("--lock", writing_vault, "drive"), ("--unlock", moving_back, "drive")]


@pytest.mark.parametrize("action,phase,kind", [pytest.param(a, p, k, id=f"{a[2:]}-{p.__name__}-{k}")
                                                for a, p, k in CASES])
def test_second_run_against_a_frozen_first_changes_nothing(zv, action, phase, kind):
    if kind == "drive" and not zv.is_windows:
        pytest.skip("drive letters are a Windows way to reach a folder")
    expected = make_tree(zv.folder)
    if action == "--unlock":
        locked(zv, expected)
    other, extra = second_program(zv, kind)
    try:
        for _ in range(5):  # the phase can be short: try again from the start if it was missed
            first = FirstRun(zv, action, PASSWORD)
            if first.freeze_at(phase, zv.exe):
                break
            code, err = first.finish()
            assert code == 0, err
            # Missed: put the folder back and try again.
            zv.run("--unlock" if action == "--lock" else "--lock", PASSWORD)
        else:
            pytest.skip(f"phase {phase.__name__} too short to catch on this machine")

        before = listing(zv.folder)
        second = zv.run(action, PASSWORD, exe=other)
        after = listing(zv.folder)
        first.thaw()
        code, err = first.finish()

        assert (second.returncode, second.stderr.decode("utf-8")) == (1, BUSY)
        assert after == before, "the second run changed the folder"
        assert (code, err) == (0, "")
        if action == "--lock":
            assert sorted(top(zv.folder)) == sorted([VAULT, zv.exe.name])
        check_unlocks_to(zv, expected, ignore=extra)
    finally:
        if kind == "drive":
            (Path(os.environ.get("ZV_WINEPREFIX", REPO / "build" / "wineprefix")) / "dosdevices" / "y:").unlink()


@pytest.mark.parametrize("action", ["--lock", "--unlock"])
def test_concurrent_second_runs_lose_nothing(zv, action):
    """Both runs at once, the second started at a random moment: exactly one of them does
    the work, the other refuses with a clear text, and nothing is lost."""
    rng = random.Random(f"{action}-{zv.is_windows}")
    expected = make_tree(zv.folder)
    refusals = {BUSY, ALREADY_LOCKED if action == "--lock" else NOTHING_TO_UNLOCK}
    busy_seen = 0
    rounds = int(ROUNDS) if ROUNDS else 2 if zv.is_windows else 4
    for _ in range(rounds):
        if action == "--unlock":
            locked(zv, expected)
        first = FirstRun(zv, action, PASSWORD)
        time.sleep(rng.uniform(0.0, 1.5 if zv.is_windows else 0.25))
        second = zv.run(action, PASSWORD)
        code, err = first.finish()
        outcomes = sorted([(code, err), (second.returncode, second.stderr.decode("utf-8"))])
        assert outcomes[0] == (0, ""), outcomes
        assert outcomes[1][0] == 1 and outcomes[1][1] in refusals, outcomes
        busy_seen += BUSY in (err, second.stderr.decode("utf-8"))
        check_unlocks_to(zv, expected)
    if rounds >= 4:
        assert busy_seen > 0, "no round had the two runs overlap"


def test_killed_first_run_blocks_no_one(zv):
    """The lock dies with its run: after kill -9 in the middle of an unlock the next run
    works at once and brings every byte back."""
    expected = make_tree(zv.folder)
    locked(zv, expected)
    first = FirstRun(zv, "--unlock", PASSWORD)
    if not first.freeze_at(staging, zv.exe):
        pytest.skip("the unlock ended before its staging directory was seen")
    os.kill(first.proc.pid, signal.SIGKILL)
    first.proc.wait()
    if zv.is_windows:
        # The program's Wine process is gone; the server notices its handles a moment later.
        time.sleep(1)
    r = zv.run("--unlock", PASSWORD)
    assert r.stderr.decode("utf-8") != BUSY
    check_unlocks_to(zv, expected)
