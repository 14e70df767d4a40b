#!/usr/bin/env bash
# The Debian package's whole life on a fresh machine: built from the
# instructions' commands, installed with apt, a cue sheet played headless by
# the installed player, lintian without an error, and apt purge leaving no
# file of the package behind. It installs and removes packages, so it runs on
# a fresh machine only (not in the test suite):
#   ../shared/tools/fresh-debian.sh . tests/install/package_lifecycle.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q installed; then
  echo "kestrel is installed here already; run this on a fresh machine" >&2
  exit 2
fi
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scripts/install-deps.sh --package
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"${KESTREL_JOBS:-4}" >/dev/null
(cd build && cpack -G DEB >/dev/null)
debs=(build/kestrel_*.deb)
deb=$(realpath "${debs[0]}")
echo "built $(basename "$deb")"

DEBIAN_FRONTEND=noninteractive apt install -y "$deb" 2>&1 | tail -n 2
[[ $(command -v kstp) == /usr/bin/kstp ]] || fail "kstp is not /usr/bin/kstp after apt install"
kstp --version

# Two tracks of noise, 4 s and 2 s: lead-out at 0:08:00, disc [02000800].
work=$(mktemp -d)
head -c $((450 * 2352)) /dev/urandom >"$work/disc.bin"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n' \
  >"$work/disc.cue"
printf 'panel\n0 move 34 190\n100 down left\n200 up left\n5000 quit\n' >"$work/script.txt"
code=0
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" KESTREL_VIDEO=headless KESTREL_SCRIPT=script.txt \
  KESTREL_WAV=out.wav kstp disc.cue >out.txt 2>err.txt) || code=$?
((code == 0)) || fail "the installed kstp ended with $code: $(cat "$work/err.txt")"
[[ ! -s $work/err.txt ]] || fail "the installed kstp said on stderr: $(cat "$work/err.txt")"
size=$(stat -c %s "$work/out.wav" 2>/dev/null || echo 0)
((size > 44 + 4 * 176400)) || fail "the played cue sheet recorded $size bytes"
grep -q '^\[02000800\]' "$work/home/.config/kestrel/kstp.INI" || fail "the disc is not in ~/.config/kestrel/kstp.INI"
echo "played the cue sheet: $size bytes of WAV"

lintian_out=$(lintian "$deb" 2>&1) || true
echo "$lintian_out"
! grep -q '^E:' <<<"$lintian_out" || fail "lintian reports errors"

mapfile -t files < <(dpkg -L kestrel)
DEBIAN_FRONTEND=noninteractive apt purge -y kestrel 2>&1 | tail -n 1
left=()
for f in "${files[@]}"; do
  [[ -e $f && ! -d $f ]] && left+=("$f")
done
((${#left[@]} == 0)) || fail "apt purge left: ${left[*]}"
dpkg-query -W kestrel >/dev/null 2>&1 && [[ $(dpkg-query -W -f='${Status}' kestrel) != "unknown ok not-installed" ]] &&
  fail "dpkg still knows kestrel: $(dpkg-query -W -f='${Status}' kestrel)"
echo "purged: ${#files[@]} paths of the package checked"

rm -rf "$work"
if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
