#!/usr/bin/env bash
# Builds both programs (only them, no tests: build dirs build/linux-programs and
# build/windows-programs), then locks and unlocks a sample folder with each, showing the folder
# at every step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
for preset in linux-programs windows-programs; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target zorvane
done

show() { echo "--- $1"; (cd "$2" && find . -mindepth 1 | sort | sed 's/^/    /'); }

demo() {
  local program=$1 run=("${@:2}")
  local folder
  folder=$(mktemp -d /tmp/zorvane-demo.XXXXXX)
  mkdir -p "$folder/文档/notes"
  printf '第一份文件\n' > "$folder/文档/readme.txt"
  printf 'hello\n' > "$folder/文档/notes/a.txt"
  head -c 3000000 /dev/urandom > "$folder/photo.bin"
  cp "$program" "$folder/"
  local exe
  exe="$folder/$(basename "$program")"
  local before
  before=$(cd "$folder" && find . -type f ! -name "$(basename "$program")" -exec sha256sum {} + | sort)

  echo "== $(basename "$program"): sample folder $folder"
  show "before" "$folder"
  "${run[@]}" "$exe" --lock "correct horse"
  show "after --lock" "$folder"
  "${run[@]}" "$exe" --unlock "wrong password" || echo "    (refused, as it should be)"
  "${run[@]}" "$exe" --unlock "correct horse"
  show "after --unlock" "$folder"
  local after
  after=$(cd "$folder" && find . -type f ! -name "$(basename "$program")" -exec sha256sum {} + | sort)
  [ "$before" = "$after" ] && echo "    every byte restored" || { echo "    CONTENT DIFFERS"; exit 1; }
  rm -rf "$folder"
}

demo dist/zorvane
demo dist/zorvane.exe tests/tools/wine-run
