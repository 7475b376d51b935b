#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages on a fresh Debian 12 machine.
# Needs root (or sudo). Safe to run again: installed packages are left as they are.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config clang-format
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev fonts-dejavu-core ffmpeg
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 xvfb xauth
  dpkg-dev xz-utils ca-certificates
  python3-skimage glslang-tools
)
# ffmpeg encodes qorfx-host's videos, the DejaVu font labels its contact sheets, and
# python3-skimage carries the public-domain photo the README's pictures are made from;
# glslang-tools's glslangValidator checks every shader the plug-ins assemble.
# The model tables' regeneration check installs the pinned network packages with npm.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
fi
