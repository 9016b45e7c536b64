#!/usr/bin/python3
"""Whole-program benchmark: lock and unlock of a folder by the built program, against the
tools a user would pick instead, in the same run on the same disk.

    /usr/bin/python3 bench/whole_program.py --zorvane build/linux/src/app/zorvane [--dir DIR]

Trees: (a) four files of 256 MiB, (b) 20,000 files of 4 KiB in 100 directories. Peers:
`tar -cf` + `sync` (writing the data once, durably), `cp -r` + `sync`, `7z a -mx0 -mhe=on`,
and `tar -cf - | gpg --symmetric`. Reports wall time, peak resident memory (/usr/bin/time -v's maximum resident set)
and the ratio to `tar -cf` + `sync`. Not part of the tests.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

MiB = 1 << 20
PASSWORD = "bench password"


def run_measured(cmds, cwd=None):
    """Runs one pipeline (a list of argv lists) to the end; returns (seconds, peak KiB)."""
    start = time.monotonic()
    procs = []
    prev = None
    # A child forked from this Python inherits its high-water mark of resident memory, so
    # each command runs under /usr/bin/time, whose own child starts small.
    reports = []
    for i, argv in enumerate(cmds):
        last = i == len(cmds) - 1
        report = tempfile.NamedTemporaryFile(prefix="zv-bench-rss-", delete=False)
        report.close()
        reports.append(report.name)
        argv = ["/usr/bin/time", "-f", "%M", "-o", report.name, *argv]
        p = subprocess.Popen(argv, cwd=cwd, stdin=prev.stdout if prev else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL if last else subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if prev:
            prev.stdout.close()
        procs.append(p)
        prev = p
    peak = 0
    for p in procs:
        p.wait()
        if p.returncode != 0:
            raise SystemExit(f"{cmds} failed: {p.stderr.read().decode(errors='replace')}")
    elapsed = time.monotonic() - start
    for name in reports:
        peak = max(peak, int(Path(name).read_text().split()[-1]))
        os.unlink(name)
    return elapsed, peak


def timed_steps(*steps, cwd=None):
    total, peak = 0.0, 0
    for step in steps:
        t, m = run_measured(step, cwd=cwd)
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


def bench_tree(name, make, zorvane, base):
    work = Path(tempfile.mkdtemp(prefix="zv-bench-", dir=base))
    tree = work / "tree"
    tree.mkdir()
    make(tree)
    subprocess.run(["sync"], check=True)
    out = work / "out"
    results = {}

    def fresh_out():
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        subprocess.run(["sync"], check=True)

    fresh_out()
    results["tar -cf + sync"] = timed_steps([["tar", "-cf", str(out / "t.tar"), "-C", str(tree), "."]],
                                            [["sync"]])
    fresh_out()
    results["cp -r + sync"] = timed_steps([["cp", "-r", str(tree), str(out / "copy")]], [["sync"]])
    fresh_out()
    results["7z -mx0 -mhe=on"] = timed_steps(
        [["7z", "a", "-bd", "-mx0", "-mhe=on", f"-p{PASSWORD}", str(out / "t.7z"), "."]],
        [["sync"]], cwd=tree)
    fresh_out()
    results["tar | gpg --symmetric"] = timed_steps(
        [["tar", "-cf", "-", "-C", str(tree), "."],
         ["gpg", "--batch", "--yes", "--symmetric", "--pinentry-mode", "loopback",
          "--passphrase", PASSWORD, "--compress-algo", "none", "-o", str(out / "t.gpg")]],
        [["sync"]])
    # The unlock's reference: a tar of the tree, extracted durably.
    tarball = work / "t.tar"
    subprocess.run(["tar", "-cf", str(tarball), "-C", str(tree), "."], check=True)
    fresh_out()
    results["tar -xf + sync"] = timed_steps([["tar", "-xf", str(tarball), "-C", str(out)]],
                                            [["sync"]])
    tarball.unlink()
    fresh_out()

    exe = tree / "zorvane"
    shutil.copy2(zorvane, exe)
    subprocess.run(["sync"], check=True)
    results["zorvane --lock"] = timed_steps([[str(exe), "--lock", PASSWORD]])
    subprocess.run(["sync"], check=True)
    results["zorvane --unlock"] = timed_steps([[str(exe), "--unlock", PASSWORD]])
    shutil.rmtree(work)

    ref_lock = results["tar -cf + sync"][0]
    ref_unlock = results["tar -xf + sync"][0]
    print(f"\n== {name}")
    print(f"{'tool':28} {'seconds':>9} {'peak MiB':>9} {'ratio':>7}")
    for tool, (sec, peak_kib) in results.items():
        ref = ref_unlock if tool in ("zorvane --unlock", "tar -xf + sync") else ref_lock
        print(f"{tool:28} {sec:9.2f} {peak_kib / 1024:9.1f} {sec / ref:7.2f}")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zorvane", required=True, help="the Linux program (release build)")
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the trees are made")
    parser.add_argument("--only", choices=["big", "small"], help="run one tree only")
    args = parser.parse_args()
    zorvane = Path(args.zorvane).resolve()
    if args.only in (None, "big"):
        bench_tree("four files of 256 MiB (lock ratio to tar -cf + sync; limit 1.25)",
                   make_big, zorvane, args.dir)
    if args.only in (None, "small"):
        bench_tree("20,000 files of 4 KiB in 100 directories (lock limit 2.0)",
                   make_small, zorvane, args.dir)
    print("\nunlock ratios are against tar -xf + sync; memory limit of the program: 16 MiB")


if __name__ == "__main__":
    main()
