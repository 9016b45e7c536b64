#!/usr/bin/env bash
# Builds the release of the checked-out commit and writes it into release/:
#   zorvane-<version>-windows-x64.zip            zorvane.exe and a read-me for users (Chinese)
#   zorvane-<version>-linux-x64.tar.gz           the Linux program
#   zorvane-recovery-<version>-linux-x64.tar.gz  the recovery service, its configuration example,
#                                                 systemd unit and nginx site
#   SHA256SUMS
# The programs are built without tests from a fresh export of the commit (HEAD), so nothing
# uncommitted and nothing left in a build directory can get in, and the programs and archives are
# the same, byte for byte, wherever and whenever this runs on Debian 12: anyone can rebuild a
# release and compare. Time stamps in the archives are SOURCE_DATE_EPOCH, by default the commit's
# time. Arguments go to CMake, e.g.
#   scripts/release.sh -DZV_RECOVERY_BASE_URL=https://recovery.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/setup-deps.sh

commit=$(git rev-parse HEAD)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct "$commit")}
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the uncommitted changes are left out; building commit $commit" >&2
fi

work=$(mktemp -d /tmp/zorvane-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
git archive "$commit" | tar -xf - -C "$src"
version=$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9.]+).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

for preset in linux-programs windows-programs; do
  (cd "$src" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset")
done

# The archives' contents, each in its own directory; modes are set by the packer.
stage=$work/stage
windows=$stage/windows
linux=$stage/linux/zorvane-$version-linux-x64
service=$stage/service/zorvane-recovery-$version-linux-x64
mkdir -p "$windows" "$linux" "$service"
cp "$src/dist/zorvane.exe" "$windows/"
# Notepad reads UTF-8 with a byte-order mark and Windows line ends on every Windows version.
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$src/docs/release/README-windows.txt"; } \
  >"$windows/README.txt"
cp "$src/dist/zorvane" "$linux/"
cp "$src/build/linux-programs/service/zorvane-recovery" "$src/service/recovery.conf.example" \
   "$src/service/zorvane-recovery.service" "$service/"
if [ -f "$src/service/nginx/zorvane-recovery.conf" ]; then
  mkdir -p "$service/nginx"
  cp "$src/service/nginx/zorvane-recovery.conf" "$service/nginx/"
fi

out=$repo/release
rm -rf "$out"
mkdir -p "$out"
/usr/bin/python3 "$src/scripts/pack-release.py" "$out/zorvane-$version-windows-x64.zip" "$windows"
/usr/bin/python3 "$src/scripts/pack-release.py" "$out/zorvane-$version-linux-x64.tar.gz" "$stage/linux"
/usr/bin/python3 "$src/scripts/pack-release.py" "$out/zorvane-recovery-$version-linux-x64.tar.gz" "$stage/service"
(cd "$out" && LC_ALL=C sha256sum -- *.zip *.tar.gz >SHA256SUMS && chmod 644 -- *)

echo "release $version of commit $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out:"
cat "$out/SHA256SUMS"
echo "programs:"
(cd "$src" && sha256sum dist/zorvane.exe dist/zorvane build/linux-programs/service/zorvane-recovery)
