"""The Linux program without arguments asks on the terminal (here: on its standard input)."""
import pytest

VAULT = ".zorvane.vault"


@pytest.fixture
def linux_zv(zv):
    if zv.is_windows:
        pytest.skip("the Windows program shows dialogs instead")
    (zv.folder / "a.txt").write_bytes(b"alpha")
    return zv


def test_lock_then_unlock_through_prompts(linux_zv):
    zv = linux_zv
    result = zv.run(input="\npw\npw\n".encode())
    assert result.returncode == 0, result.stderr
    assert zv.entries() == [VAULT]

    result = zv.run(input="\npw\n".encode())
    assert result.returncode == 0, result.stderr
    assert zv.entries() == ["a.txt"]
    assert (zv.folder / "a.txt").read_bytes() == b"alpha"


@pytest.mark.parametrize(
    "typed, warnings",
    [
        ("", []),                                     # end of input at once
        ("\n", []),                                   # end of input at the password
        ("\n\n", ["请输入密码。"]),                    # empty password, then end of input
        ("\npw\n\n", ["请再次输入确认密码。"]),
        ("\npw\nother\n", ["两次输入的密码不一致。"]),
        ("x\n", ["请直接按回车，或输入 v。"]),
    ],
)
def test_refused_or_cancelled_lock_changes_nothing(linux_zv, typed, warnings):
    zv = linux_zv
    result = zv.run(input=typed.encode())
    assert result.returncode == 0, result.stderr
    assert zv.entries() == ["a.txt"]
    for warning in warnings:
        assert warning in result.stderr.decode()


def test_wrong_password_at_the_prompt(linux_zv):
    zv = linux_zv
    assert zv.run("--lock", "right").returncode == 0
    result = zv.run(input=b"\nwrong\n")
    assert result.returncode == 1
    assert result.stderr.decode().endswith(
        "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。\n")
    assert zv.entries() == [VAULT]
