#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build mold pkg-config
  g++-mingw-w64-x86-64-posix
  qt6-base-dev qt6-image-formats-plugins libgl-dev libdeflate-dev libexiv2-dev libpng-dev libheif-dev libjxl-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  imagemagick libmagickcore-6.q16-6-extra
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
