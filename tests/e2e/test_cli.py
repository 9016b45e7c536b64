"""The command line: its refusals, and the start-up cleanup that runs before it is read."""
import pytest

from conftest import stderr_text

VAULT = ".zorvane.vault"


@pytest.mark.parametrize(
    "args, vault, message",
    [
        (["--lock"], False, "命令行模式需要提供密码。\n"),
        (["--unlock", ""], True, "命令行模式需要提供密码。\n"),
        (["x", "--unlock"], False, "命令行模式需要提供密码。\n"),
        (["--lock", "pw"], True, "当前文件夹已经处于加密状态。\n"),
        (["--unlock", "pw"], False, "当前文件夹没有可恢复的加密数据。\n"),
        (["--unlock", "pw", "--lock", "y"], False, "当前文件夹没有可恢复的加密数据。\n"),
    ],
)
def test_refusals_print_one_line_and_change_nothing(zv, args, vault, message):
    (zv.folder / "keep.txt").write_bytes(b"plain")
    if vault:
        (zv.folder / VAULT).write_bytes(b"ZVGO3 not a real vault")
    before = {p.name: p.read_bytes() for p in zv.folder.iterdir() if p.is_file()}

    result = zv.run(*args)

    assert result.returncode == 1
    assert stderr_text(result) == message
    assert result.stdout == b""
    after = {p.name: p.read_bytes() for p in zv.folder.iterdir() if p.is_file()}
    assert after == before


def make_leftovers(folder):
    """Leftovers of interrupted runs, and look-alikes that belong to the user."""
    staging = folder / ".zorvane-restore-0f"
    (staging / "sub").mkdir(parents=True)
    (staging / "sub" / "a.txt").write_bytes(b"staged")
    (folder / ".zorvane-00112233aabbccdd.vault").write_bytes(b"half a vault")
    (folder / ".zorvane-0011223344556677.zip").write_bytes(b"zip")
    (folder / ".zorvane-x.plain").mkdir()
    (folder / ".zorvane-x.plain" / "inside").write_bytes(b"")
    removed = {".zorvane-restore-0f", ".zorvane-00112233aabbccdd.vault",
               ".zorvane-0011223344556677.zip", ".zorvane-x.plain"}

    (folder / ".zorvane-notes.txt").write_bytes(b"mine")
    (folder / ".Zorvane-restore-0f").mkdir()          # prefix differs in letter case
    (folder / ".ZORVANE-1122.vault").write_bytes(b"mine")
    (folder / "sub" / ".zorvane-restore-0f").mkdir(parents=True)  # not at the top level
    (folder / "sub" / ".zorvane-restore-0f" / "f").write_bytes(b"nested")
    kept = {".zorvane-notes.txt", ".Zorvane-restore-0f", ".ZORVANE-1122.vault", "sub"}
    return removed, kept


@pytest.mark.parametrize("args", [["--lock"], ["--unlock", "pw"]])
def test_rejected_command_line_still_cleans_up(zv, args):
    removed, kept = make_leftovers(zv.folder)
    (zv.folder / VAULT).write_bytes(b"vault bytes")

    result = zv.run(*args)

    assert result.returncode == 1
    names = set(zv.entries())
    assert not (names & removed)
    assert kept | {VAULT} <= names
    assert (zv.folder / VAULT).read_bytes() == b"vault bytes"
    assert (zv.folder / "sub" / ".zorvane-restore-0f" / "f").read_bytes() == b"nested"
