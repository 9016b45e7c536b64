"""The recovery service's wire protocol for the Python tests, read from the one header that the
program and the service are built with (src/recovery/protocol.h), so no test restates it.

PATH, the identifier sizes, ACTIONS and MEMBERS (the sets of wire names) and STATUS (the
header's status names in lower_snake case, without the "k": STATUS["too_many_requests"] is
status::kTooManyRequests).
"""
import re
from pathlib import Path

HEADER = Path(__file__).resolve().parents[2] / "src" / "recovery" / "protocol.h"

_TEXT = re.compile(r'inline constexpr const char\* k(\w+) = "([^"]*)";')
_SIZE = re.compile(r"inline constexpr (?:size_t|int) k(\w+) = (\d+);")


def _snake(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).lower()


def _sections(text):
    """Each constant with the namespace it is declared in ("" at the top level)."""
    scope = ""
    for line in text.splitlines():
        opened = re.match(r"namespace (\w+) \{", line)
        if opened and opened.group(1) in ("action", "member", "status"):
            scope = opened.group(1)
            continue
        if re.match(r"\}  // namespace (action|member|status)", line):
            scope = ""
            continue
        yield scope, line


def _read():
    found = {"": {}, "action": {}, "member": {}, "status": {}}
    for scope, line in _sections(HEADER.read_text(encoding="utf-8")):
        for pattern, convert in ((_TEXT, str), (_SIZE, int)):
            m = pattern.search(line)
            if m:
                found[scope][m.group(1)] = convert(m.group(2))
    return found


_FOUND = _read()
PATH = _FOUND[""]["Path"]
DEVICE_ID_DIGITS = _FOUND[""]["DeviceIDDigits"]
FILE_ID_DIGITS = _FOUND[""]["FileIDDigits"]
RECOVERY_SECRET_BYTES = _FOUND[""]["RecoverySecretBytes"]
RECOVERY_SECRET_CHARS = _FOUND[""]["RecoverySecretChars"]
ACTIONS = frozenset(_FOUND["action"].values())
MEMBERS = frozenset(_FOUND["member"].values())
STATUS = {_snake(name): code for name, code in _FOUND["status"].items()}
