#!/usr/bin/python3
"""Whole-program benchmark: lock and unlock of a folder by the built program, against what a
careful user could do by hand instead, in the same run on the same disk.

    /usr/bin/python3 bench/whole_program.py --zorvane dist/zorvane [--dir DIR] [--runs N]

Trees: (a) four files of 256 MiB, (b) 20,000 files of 4 KiB in 100 directories, and with
--memory-tree (c) 200,000 empty files, for the program's memory per entry.

Every contender ends where the program ends, deletions included:
  lock    floor: `tar -cf` + `sync` + `rm -rf` of the plain tree;  7-Zip: `7z a -mx0 -mhe=on -sdel` + `sync`
  unlock  floor: `tar -xf` + `sync` + `rm` of the archive;         7-Zip: `7z x` + `sync` + `rm` of the archive
Runs are interleaved (one of each contender per round, on fresh copies of the tree, the one
that goes first changing from round to round) and the median of the rounds is reported, with peak resident memory (/usr/bin/time's maximum) and the
program's ratios to the floor and to 7-Zip. The trees live on the machine's disk by default;
`--dir /dev/shm` measures on tmpfs; `--cold-unlock` empties the page cache before each unlock
(root only), as when a folder locked days ago is opened. Not part of the tests.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

MiB = 1 << 20
PASSWORD = "bench password"


def measured(argv, cwd=None):
    """Runs one command to the end; returns (seconds, peak KiB)."""
    # A child forked from this Python would inherit its high-water mark of resident memory,
    # so the command runs under /usr/bin/time, whose own child starts small.
    with tempfile.NamedTemporaryFile(prefix="zv-bench-rss-") as report:
        start = time.monotonic()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv], cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.monotonic() - start
        if p.returncode != 0:
            raise SystemExit(f"{argv} failed: {p.stderr.decode(errors='replace')}")
        return elapsed, int(Path(report.name).read_text().split()[-1])


def steps(*commands, cwd=None):
    """Runs commands one after the other; (total seconds, highest peak KiB)."""
    total, peak = 0.0, 0
    for argv in commands:
        t, m = measured(argv, cwd=cwd)
        total += t
        peak = max(peak, m)
    return total, peak


def make_big(folder):
    block = os.urandom(MiB)
    for i in range(4):
        with open(folder / f"big{i}.bin", "wb") as f:
            for j in range(256):
                f.write(block[j % 7:] + block[:j % 7])


def make_small(folder):
    data = os.urandom(4096 * 200)
    for d in range(100):
        sub = folder / f"dir{d:03}"
        sub.mkdir()
        for i in range(200):
            k = (d * 200 + i) % 200
            (sub / f"file{i:03}.dat").write_bytes(data[k * 4096:(k + 1) * 4096])


def make_empty(folder):
    for d in range(200):
        sub = folder / f"dir{d:03}"
        sub.mkdir()
        for i in range(1000):
            (sub / f"e{i:04}").touch()


def copy_tree(template, dest):
    subprocess.run(["cp", "-a", str(template), str(dest)], check=True)


def rotated(actions, by):
    by %= len(actions)
    return actions[by:] + actions[:by]


def drop_caches():
    """Empties the page cache (root only), so that what comes next reads from the disk."""
    subprocess.run(["sync"], check=True)
    Path("/proc/sys/vm/drop_caches").write_text("3\n")


def one_round(template, work, zorvane, with_7z, turn, cold):
    """One lock and one unlock of each contender, each on a fresh copy of the tree. Who goes
    first changes from round to round: the first to run after the copies are made meets a
    disk still busy with them, and no contender should always be the one that does."""
    results = {}
    zv = work / "zv"
    floor = work / "floor"
    seven = work / "seven"
    copies = [zv, floor] + ([seven] if with_7z else [])
    for c in copies:
        copy_tree(template, c)
    shutil.copy2(zorvane, zv / "zorvane")
    subprocess.run(["sync"], check=True)
    tarball = work / "floor.tar"
    archive = work / "seven.7z"

    locks = [
        ("zorvane lock", lambda: steps([str(zv / "zorvane"), "--lock", PASSWORD])),
        ("floor lock", lambda: steps(["tar", "-cf", str(tarball), "-C", str(floor), "."], ["sync"],
                                     ["rm", "-rf", str(floor)])),
    ]
    if with_7z:
        locks.append(("7z lock", lambda: steps(["7z", "a", "-bd", "-mx0", "-mhe=on", "-sdel", f"-p{PASSWORD}",
                                                str(archive), "."], ["sync"], cwd=seven)))
    for name, run in rotated(locks, turn):
        results[name] = run()
        subprocess.run(["sync"], check=True)

    def floor_unlock():
        floor.mkdir()
        return steps(["tar", "-xf", str(tarball), "-C", str(floor)], ["sync"], ["rm", "-f", str(tarball)])

    unlocks = [
        ("zorvane unlock", lambda: steps([str(zv / "zorvane"), "--unlock", PASSWORD])),
        ("floor unlock", floor_unlock),
    ]
    if with_7z:
        unlocks.append(("7z unlock", lambda: steps(["7z", "x", "-bd", f"-p{PASSWORD}", f"-o{seven}", str(archive)],
                                                   ["sync"], ["rm", "-f", str(archive)])))
    for name, run in rotated(unlocks, turn):
        if cold:
            drop_caches()
        results[name] = run()
        subprocess.run(["sync"], check=True)

    # The program must have put back what it took.
    check = subprocess.run(["diff", "-r", "-q", str(template), str(zv), "-x", "zorvane"], capture_output=True)
    if check.returncode != 0:
        raise SystemExit("the unlocked tree differs:\n" + check.stdout.decode(errors="replace"))
    for c in copies:
        shutil.rmtree(c, ignore_errors=True)
    return results


def bench_tree(name, make, zorvane, base, runs, cold, with_7z=True):
    work = Path(tempfile.mkdtemp(prefix="zv-bench-", dir=base))
    template = work / "template"
    template.mkdir()
    make(template)
    subprocess.run(["sync"], check=True)
    rounds = [one_round(template, work, zorvane, with_7z, turn, cold) for turn in range(runs)]
    shutil.rmtree(work)

    order = [k for k in ("zorvane lock", "floor lock", "7z lock", "zorvane unlock", "floor unlock", "7z unlock")
             if k in rounds[0]]
    seconds = {k: statistics.median(r[k][0] for r in rounds) for k in order}
    peaks = {k: max(r[k][1] for r in rounds) for k in order}
    print(f"\n== {name} (median of {runs} interleaved rounds{', unlocks from a cold cache' if cold else ''})")
    print(f"{'contender':16} {'seconds':>9} {'runs':>28} {'peak MiB':>9}")
    for k in seconds:
        each = " ".join(f"{r[k][0]:.2f}" for r in rounds)
        print(f"{k:16} {seconds[k]:9.2f} {each:>28} {peaks[k] / 1024:9.1f}")
    for op in ("lock", "unlock"):
        line = f"zorvane {op}: {seconds['zorvane ' + op] / seconds['floor ' + op]:.2f}x the floor"
        if with_7z:
            line += f", {seconds['7z ' + op] / seconds['zorvane ' + op]:.2f}x faster than 7-Zip"
        print(line)
    return seconds, peaks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zorvane", required=True, help="the Linux program (release build)")
    parser.add_argument("--dir", default="/var/tmp", help="where the trees are made (default: the disk)")
    parser.add_argument("--runs", type=int, default=3, help="interleaved rounds (at least 3)")
    parser.add_argument("--only", choices=["big", "small"], help="run one tree only")
    parser.add_argument("--memory-tree", action="store_true",
                        help="also 200,000 empty files: the program's peak memory per entry")
    parser.add_argument("--cold-unlock", action="store_true",
                        help="empty the page cache before each unlock (root), as when a folder is opened days later")
    args = parser.parse_args()
    if args.runs < 3:
        parser.error("--runs: at least 3")
    zorvane = Path(args.zorvane).resolve()
    if args.only in (None, "big"):
        bench_tree("four files of 256 MiB", make_big, zorvane, args.dir, args.runs, args.cold_unlock)
    if args.only in (None, "small"):
        bench_tree("20,000 files of 4 KiB in 100 directories", make_small, zorvane, args.dir, args.runs,
                   args.cold_unlock)
    if args.memory_tree:
        _, peaks = bench_tree("200,000 empty files in 200 directories", make_empty, zorvane, args.dir,
                              args.runs, args.cold_unlock, with_7z=False)
        print(f"zorvane lock peak: {peaks['zorvane lock'] / 1024:.1f} MiB "
              f"({peaks['zorvane lock'] * 1024 / 200000:.0f} bytes per entry at most)")


if __name__ == "__main__":
    main()
