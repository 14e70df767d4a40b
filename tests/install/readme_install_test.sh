#!/usr/bin/env bash
# The README's "Installing on Linux" commands, taken from the README itself
# and run as written on a copy of the source tree, with HOME in a scratch
# folder: they build (a Release build, without a single warning), install
# and start the player. The installed player then
# keeps its files in the XDG folder, none beside itself.
source "$(dirname "$0")/lib.sh"

# The first indented block of the section.
commands=$(awk '
  /^## / { in_section = ($0 == "## Installing on Linux"); next }
  !in_section { next }
  /^    / { sub(/^    /, ""); print; seen = 1; next }
  seen { exit }
' "$SOURCE/README.md")
[[ -n $commands ]] || { fail "README.md has no commands under 'Installing on Linux'"; finish; }
[[ $(head -n 1 <<<"$commands") == scripts/install-deps.sh* ]] || fail "the section does not start with the dependencies"

tree="$WORK/kestrel"
mkdir -p "$tree"
tar -C "$SOURCE" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
home="$WORK/home"
mkdir -p "$home"
code=0
(cd "$tree" && env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" TERM=dumb \
  bash -e -c "$commands" >"$WORK/readme.out" 2>&1) || code=$?
((code == 0)) || fail "the README's commands ended with $code: $(tail -n 30 "$WORK/readme.out")"
grep -qF "Syntax: kstp.exe [options]" "$WORK/readme.out" || fail "the installed player printed no usage"
grep -qE '^-- Could NOT find|CMake Error' "$WORK/readme.out" && fail "configure complained: $(grep -E 'Could NOT|CMake Error' "$WORK/readme.out")"
# A compiler's or CMake's warnings; apt's own notes are not the build's.
warnings=$(grep -E ': warning:|CMake Warning' "$WORK/readme.out" || true)
[[ -z $warnings ]] || fail "the README's build warns: $warnings"

bin="$home/.local/bin"
[[ -x $bin/kstp ]] || fail "no $bin/kstp"
if [[ -x $bin/kstp ]]; then
  code=$(run_headless "$bin/kstp" "$home" "100 quit")
  ((code == 0)) || fail "the installed kstp ended with $code: $(cat "$home/stderr.txt")"
  check_config_in_xdg "$bin" "$home"
fi

finish
