#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. As root it
# runs apt-get; otherwise it prints the apt-get line to run and stops.
# With --win32 it adds the Windows build's compilers, 32-bit Wine (which
# needs the i386 architecture) and an X server for its dialogs.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc-multilib g++-multilib clang clang-format libfuzzer-14-dev binutils
  pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev liblcms2-dev libjpeg62-turbo-dev libexiv2-dev libimage-exiftool-perl
  imagemagick ffmpeg tmux time
)
if [ "${1:-}" = --win32 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 xvfb x11-utils)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [ "$(id -u)" -eq 0 ] || { echo "Run as root: dpkg --add-architecture i386" >&2; exit 1; }
    dpkg --add-architecture i386
  fi
fi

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
