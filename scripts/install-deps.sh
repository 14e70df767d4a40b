#!/usr/bin/env bash
# Installs what building Kestrel needs on Debian 12, through sudo when not root.
# Usage: scripts/install-deps.sh [--package] [--test]
#   (nothing)   the compiler, CMake and the libraries the player links
#   --package   also what `cpack -G DEB` needs, and lintian to check the package
#   --test      also the tests' tools (the package's included: the suite builds it)
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev libwayland-dev libcdio-dev libcue-dev libsndfile1-dev libpng-dev libsystemd-dev libudev-dev
  libdiscid-dev libmusicbrainz5-dev
)
# cpack's Debian generator runs `file` and dpkg-shlibdeps (dpkg-dev).
package_pkgs=(file dpkg-dev lintian)
test_pkgs=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcdio-utils cd-paranoia libudev-dev umockdev libumockdev-dev gir1.2-umockdev-1.0 python3-gi xvfb xauth x11-utils xdotool strace sox imagemagick
  desktop-file-utils man-db shared-mime-info dbus playerctl
  python3  # the stand-in web service of the title lookup's tests
  weston  # the Wayland compositor the window is shown on, nested under Xvfb
  clang libclang-rt-14-dev
  mpv libxtst-dev  # for the benchmarks only: the peer player, timed clicks
  pulseaudio pulseaudio-utils  # a private sound server and its recorder, in tests and benchmarks
  stress-ng  # a busy machine, for the benchmarks
)

pkgs=("${build_pkgs[@]}")
for arg in "$@"; do
  case $arg in
    --package) pkgs+=("${package_pkgs[@]}") ;;
    --test) pkgs+=("${package_pkgs[@]}" "${test_pkgs[@]}") ;;
    *)
      echo "usage: $0 [--package] [--test]" >&2
      exit 2
      ;;
  esac
done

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
