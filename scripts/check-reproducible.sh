#!/usr/bin/env bash
# Checks that the programs are reproducible: builds zorvane, zorvane.exe and zorvane-recovery once
# more, from a copy of this tree at another path, in build directories of other names, with
# another umask, time zone and locale, and (when run as root) as another user, and compares each
# byte for byte with the program already built here.
#
#   scripts/check-reproducible.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
#
# The build directories default to those of the linux and windows presets (build/linux and
# build/windows), which must be built first; the programs compared are dist/zorvane,
# dist/zorvane.exe and LINUX_BUILD_DIR/service/zorvane-recovery. The second build takes the
# recovery service address each of them was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_dir=${1:-build/linux}
windows_dir=${2:-build/windows}
first=(dist/zorvane "$linux_dir/service/zorvane-recovery" dist/zorvane.exe)
for f in "${first[@]}"; do
  [ -f "$f" ] || { echo "check-reproducible: $f is missing; build the linux and windows presets first" >&2; exit 1; }
done
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
linux_url=$(cache_value "$linux_dir" ZV_RECOVERY_BASE_URL)
windows_url=$(cache_value "$windows_dir" ZV_RECOVERY_BASE_URL)

work=$(mktemp -d /tmp/zorvane-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy=$work/another/checkout
mkdir -p "$copy" "$work/home"
tar --exclude=./build --exclude=./dist --exclude=./release --exclude=./.git -cf - . | tar -xf - -C "$copy"

as_other=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chown -R nobody:"$(id -gn nobody)" "$work"
  as_other=(runuser -u nobody --)
fi
build() {
  "${as_other[@]}" env HOME="$work/home" TZ=Asia/Shanghai LC_ALL=C.UTF-8 bash -c '
    set -euo pipefail
    umask 077
    cd "$1"
    cmake --preset "$2" -B "build/again-$2" -DZV_RECOVERY_BASE_URL="$3" >/dev/null
    cmake --build "build/again-$2" --target "${@:4}"' build "$copy" "$@"
}
build linux-programs "$linux_url" zorvane zorvane-recovery
build windows-programs "$windows_url" zorvane
second=("$copy/dist/zorvane" "$copy/build/again-linux-programs/service/zorvane-recovery" "$copy/dist/zorvane.exe")

status=0
for i in "${!first[@]}"; do
  a=$(sha256sum <"${first[$i]}" | cut -d' ' -f1)
  b=$(sha256sum <"${second[$i]}" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "reproducible: $a  $(basename "${first[$i]}")"
  else
    echo "NOT REPRODUCIBLE: $(basename "${first[$i]}"): $a here, $b in the second build" >&2
    status=1
  fi
done
exit $status
