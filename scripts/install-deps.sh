#!/usr/bin/env bash
# Installs everything the player and its tests need on Debian 12.
# Usage: scripts/install-deps.sh [--test]
set -euo pipefail

runtime_pkgs=(
  build-essential cmake pkg-config
  libsdl2-dev libcdio-dev libcdio-paranoia-dev libcue-dev libsndfile1-dev libpng-dev
)
test_pkgs=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcdio-utils cd-paranoia xvfb xauth x11-utils xdotool sox imagemagick
  desktop-file-utils man-db dpkg-dev shared-mime-info
  mpv strace libxtst-dev  # for the benchmarks only: the peer player, system-call counts, timed clicks
)

pkgs=("${runtime_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
