"""The program file's own icon, as Explorer finds it."""
from pathlib import Path

from wine_session import windows_path

# Small icons and large ones at 100 to 200 % scaling, the extra-large view, and 256 for the
# largest views; all with an alpha channel.
SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def test_the_program_file_carries_its_icon_at_every_size(request, driver):
    program = Path(request.config.getoption("--zorvane")).resolve()
    icon = driver.call("icon", path=windows_path(program))
    assert icon["group"] == 1
    assert [(i["width"], i["height"], i["bits"]) for i in icon["icons"]] == [(s, s, 32) for s in SIZES]
    assert all(i["loaded"] for i in icon["icons"])
