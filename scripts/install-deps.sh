#!/usr/bin/env bash
# Installs what building Kestrel needs on Debian 12, through sudo when not root.
# Usage: scripts/install-deps.sh [--package] [--test]
#   (nothing)   the compiler, CMake, the libraries the player links and the
#               icon renderer
#   --package   also what `dpkg-buildpackage` needs (debian/control's build
#               dependencies, the unit tests' included) and the tools that
#               check a package: lintian, hardening-check, appstreamcli
#   --test      also the tests' tools (the package's included: the suite builds it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

build_pkgs=(
  build-essential cmake pkg-config librsvg2-bin
  libsdl2-dev libpulse-dev libx11-dev libwayland-dev libcdio-dev libcue-dev libsndfile1-dev libpng-dev libsystemd-dev libudev-dev
  libdiscid-dev libmusicbrainz5-dev
)
# The build dependencies themselves come from debian/control (apt-get build-dep).
package_pkgs=(dpkg-dev debhelper lintian devscripts appstream)
test_pkgs=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcdio-utils cd-paranoia libudev-dev umockdev libumockdev-dev gir1.2-umockdev-1.0 python3-gi xvfb xauth x11-utils xdotool strace sox imagemagick
  desktop-file-utils man-db shared-mime-info dbus playerctl
  python3  # the stand-in web service of the title lookup's tests
  weston  # the Wayland compositor the window is shown on, nested under Xvfb
  clang libclang-rt-14-dev
  mpv mpd libxtst-dev  # for the benchmarks only: the peer players, timed clicks
  pulseaudio pulseaudio-utils  # a private sound server and its recorder, in tests and benchmarks
  pipewire pipewire-pulse wireplumber  # the other sound server, private, under dbus-run-session
  stress-ng  # a busy machine, for the benchmarks
)

pkgs=("${build_pkgs[@]}")
package=no
for arg in "$@"; do
  case $arg in
    --package)
      pkgs+=("${package_pkgs[@]}")
      package=yes
      ;;
    --test)
      pkgs+=("${package_pkgs[@]}" "${test_pkgs[@]}")
      package=yes
      ;;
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
build_deps_met=yes
if [[ $package == yes ]] && ! dpkg-checkbuilddeps "$top/debian/control" >/dev/null 2>&1; then
  build_deps_met=no
fi
if ((${#missing[@]} == 0)) && [[ $build_deps_met == yes ]]; then
  exit 0
fi

as_root=("$top/scripts/as-root.sh")
"${as_root[@]}" apt-get update -qq
if ((${#missing[@]} > 0)); then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [[ $build_deps_met == no ]]; then
  "${as_root[@]}" apt-get build-dep -y -qq --no-install-recommends "$top"
fi
