#!/usr/bin/env bash
# Renders the dialogs of zorvane.exe into docs/*.png (the pictures in the README): the lock
# dialog signed out and signed in, the unlock dialog, the e-mail input and a message box.
# Runs the program under Xvfb and Wine in a throw-away prefix; the user's own is not touched.
#   scripts/render-dialogs.sh            builds into build/dialogs (ZV_BUILD_DIR to change it)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

build=${ZV_BUILD_DIR:-build/dialogs}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset windows -B "$build" -DZV_DIST=OFF >/dev/null
fi
cmake --build "$build" --target zorvane gui_driver gui_probe

/usr/bin/python3 tests/gui/render_dialogs.py --zorvane "$build/src/app/zorvane.exe" \
  --gui-driver "$build/tests/tools/gui_driver.exe" --out docs
