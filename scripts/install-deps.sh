#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the game need. Safe to run again:
# packages already present are skipped and the package index is refreshed at most once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld git
  libfmt-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev
  libglfw3-dev libepoxy-dev libgl-dev libstb-dev libtinygltf-dev rapidjson-dev libtinyobjloader-dev
  libopenal-dev libsndfile1-dev locales
  libssl-dev libboost-dev zlib1g-dev libbrotli-dev
  fonts-inter fonts-courier-prime
  xvfb xauth libgl1-mesa-dri xdotool imagemagick
  python3 python3-cryptography
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from Debian or from elsewhere; only install Debian's when none is present.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi
