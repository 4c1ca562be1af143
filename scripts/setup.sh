#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. As root it
# runs apt-get; otherwise it prints the apt-get line to run and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc-multilib g++-multilib clang clang-format libfuzzer-14-dev binutils
  pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev liblcms2-dev
  imagemagick ffmpeg tmux time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
