#!/usr/bin/env bash
# The Debian package's whole life on a fresh machine, from the README's own
# package lines run verbatim: as root (no sudo on a minimal system) and then
# as a user through sudo. Each time: the package built by dpkg-buildpackage,
# installed with apt, lintian and hardening-check on it, the installed
# metainfo validated, `kstp --version`, a cue sheet played headless by the
# installed player, and apt purge leaving nothing of the package behind but
# the user's own files. It installs and removes packages and adds a user, so
# it runs on a fresh machine only (not in the test suite):
#   ../shared/tools/fresh-debian.sh . tests/install/package_lifecycle.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q installed; then
  echo "kestrel is installed here already; run this on a fresh machine" >&2
  exit 2
fi
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The README's indented block that starts with the package's dependencies.
commands=$(awk '
  /^## / { in_section = ($0 == "## Installing on Linux"); next }
  !in_section { next }
  /^    scripts\/install-deps.sh --package/ { taking = 1 }
  taking && /^    / { sub(/^    /, ""); print; next }
  taking { exit }
' README.md)
[[ -n $commands ]] || { echo "README.md has no package lines" >&2; exit 1; }
echo "the README's package lines:"
echo "$commands"

# copy_tree FOLDER: the tree without its build folders (a fresh machine may
# have no git).
copy_tree() {
  mkdir -p "$1"
  tar -C "$top" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
}

# lifecycle WHO TREE: the README's lines run in TREE by WHO (root or a user
# name), then the installed package checked and purged.
lifecycle() {
  local who=$1 tree=$2
  echo
  echo "=== as $who, in $tree"
  local code=0
  if [[ $who == root ]]; then
    (cd "$tree" && bash -e -c "$commands") >"$tree/../readme-$who.log" 2>&1 || code=$?
  else
    # su - starts a clean login environment: the build's options go along.
    su - "$who" -c "cd '$tree' && DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-}' bash -e -c $(printf '%q' "$commands")" \
      >"$tree/../readme-$who.log" 2>&1 || code=$?
  fi
  if ((code != 0)); then
    tail -n 40 "$tree/../readme-$who.log"
    fail "the README's package lines ended with $code as $who"
    return
  fi
  grep -E '^dpkg-buildpackage: info: binary-only upload|^dpkg-deb: building package' "$tree/../readme-$who.log"
  grep -E '^100% tests passed|^unit +=' "$tree/../readme-$who.log" || fail "no unit tests ran in the package build"
  local warnings
  warnings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: warning:' "$tree/../readme-$who.log" || true)
  [[ -z $warnings ]] || fail "the package build warns: $warnings"
  ls -l "$tree"/../kestrel*.deb

  [[ $(command -v kstp) == /usr/bin/kstp ]] || fail "kstp is not /usr/bin/kstp after apt install"
  echo "\$ kstp --version"
  kstp --version

  echo "\$ lintian --pedantic --display-info ../kestrel_*.changes"
  lintian --pedantic --display-info "$tree"/../kestrel_*.changes 2>&1 || true
  echo "\$ hardening-check /usr/bin/kstp"
  hardening-check /usr/bin/kstp || true
  echo "\$ appstreamcli validate --no-net /usr/share/metainfo/org.example.kestrel.metainfo.xml"
  appstreamcli validate --no-net /usr/share/metainfo/org.example.kestrel.metainfo.xml ||
    fail "the installed metainfo does not validate"
  ls /usr/share/doc/kestrel/ /usr/share/icons/hicolor/*/apps/kestrel.*

  # Two tracks of noise, 4 s and 2 s: lead-out at 0:08:00, disc [02000800],
  # played by the user as a user would start the player.
  local work home
  home=$(getent passwd "$who" | cut -d: -f6)
  work=$(su "$who" -c 'mktemp -d')
  head -c $((450 * 2352)) /dev/urandom >"$work/disc.bin"
  printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n' \
    >"$work/disc.cue"
  printf 'panel\n0 move 34 190\n100 down left\n200 up left\n5000 quit\n' >"$work/script.txt"
  chown -R "$who" "$work"
  code=0
  su "$who" -c "cd '$work' && env -i PATH=/usr/bin:/bin HOME='$home' KESTREL_VIDEO=headless KESTREL_SCRIPT=script.txt \
    KESTREL_WAV=out.wav kstp disc.cue >out.txt 2>err.txt" || code=$?
  ((code == 0)) || fail "the installed kstp ended with $code: $(cat "$work/err.txt")"
  [[ ! -s $work/err.txt ]] || fail "the installed kstp said on stderr: $(cat "$work/err.txt")"
  local size
  size=$(stat -c %s "$work/out.wav" 2>/dev/null || echo 0)
  ((size > 44 + 4 * 176400)) || fail "the played cue sheet recorded $size bytes"
  grep -q '^\[02000800\]' "$home/.config/kestrel/kstp.INI" || fail "the disc is not in ~/.config/kestrel/kstp.INI"
  echo "played the cue sheet headless: $size bytes of WAV; catalogue: $home/.config/kestrel/kstp.INI"

  local files
  mapfile -t files < <(dpkg -L kestrel)
  echo "\$ apt-get purge -y kestrel"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y kestrel 2>&1 | tail -n 2
  local left=() f
  for f in "${files[@]}"; do
    [[ -e $f && ! -d $f ]] && left+=("$f")
  done
  ((${#left[@]} == 0)) || fail "apt purge left: ${left[*]}"
  if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q 'installed'; then
    fail "dpkg still knows kestrel: $(dpkg-query -W -f='${Status}' kestrel)"
  fi
  [[ -f $home/.config/kestrel/kstp.INI ]] || fail "purge took the user's catalogue"
  echo "purged: none of the package's ${#files[@]} paths is left; the user's files stay: $(ls "$home/.config/kestrel")"
  rm -rf "$work"
}

# As root, in a copy of the tree (the packages go to the folder above it).
root_tree=$(mktemp -d)/kestrel
mkdir -p "$root_tree"
copy_tree "$root_tree"
lifecycle root "$root_tree"

# As a user who may use sudo, in a copy of the tree in their home.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo >/dev/null
id listener >/dev/null 2>&1 || useradd -m -s /bin/bash listener
echo 'listener ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/listener
user_tree=/home/listener/src/kestrel
mkdir -p "$user_tree"
copy_tree "$user_tree"
chown -R listener: /home/listener/src
# What sudo runs sees DEBIAN_FRONTEND, so debconf asks nothing; and with
# lintian gone, install-deps.sh has to install through sudo again.
frontend=$(su - listener -c "$user_tree/scripts/as-root.sh printenv DEBIAN_FRONTEND") || true
echo "DEBIAN_FRONTEND under sudo: ${frontend:-unset}"
[[ $frontend == noninteractive ]] || fail "sudo dropped DEBIAN_FRONTEND"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lintian >/dev/null
lifecycle listener "$user_tree"
command -v lintian >/dev/null || fail "install-deps.sh --package did not bring lintian back as the user"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
