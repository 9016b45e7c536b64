#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing both programs need.
# Runs apt-get only when something is missing (CI and developers run as root). Recommended
# packages come along: Wine needs some of them (GnuTLS for HTTPS, FreeType for text).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb fonts-wqy-zenhei imagemagick python3-pil
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev googletest zlib1g-dev libz-mingw-w64-dev
  python3 python3-cryptography python3-pytest openssl ca-certificates
  zip unzip p7zip-full gnupg time procps
  libsqlite3-dev libpq-dev postgresql python3-aiosmtpd nginx
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
