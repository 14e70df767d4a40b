# Shared by the install tests: sourced with the build and source folders as $1 and $2.
set -euo pipefail

# shellcheck disable=SC2034 # used by the scripts that source this file
BUILD=$(cd "$1" && pwd)
# shellcheck disable=SC2034
SOURCE=$(cd "$2" && pwd)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the test with the failures counted so far.
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# A scratch folder removed at exit, read-only folders inside it included.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-install.XXXXXX")
cleanup() {
  chmod -R u+w "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# copy_tree FOLDER: the source tree as it is there (tracked files and new
# ones not ignored), or, outside a git checkout, all but the build folders.
copy_tree() {
  mkdir -p "$1"
  if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$1" -xf -
  else
    tar -C "$SOURCE" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
  fi
}

# run_headless PROGRAM HOME_DIR SCRIPT_TEXT [VAR=VALUE...]: runs an installed
# player headless on the demo disc with a clean environment, as a user would
# start it, HOME and XDG_CONFIG_HOME inside HOME_DIR; prints its exit code.
run_headless() {
  local program=$1 home=$2 script=$3
  shift 3
  mkdir -p "$home"
  printf '%s\n' "$script" >"$home/script.txt"
  local code=0
  (cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/xdg" \
    KESTREL_VIDEO=headless KESTREL_SCRIPT="$home/script.txt" KESTREL_CD=demo SDL_AUDIODRIVER=dummy "$@" \
    timeout 120 "$program" >"$home/stdout.txt" 2>"$home/stderr.txt") || code=$?
  echo "$code"
}

# check_config_in_xdg BIN_DIR HOME_DIR: the player's files went to the XDG
# folder, and nothing at all was added beside the program.
check_config_in_xdg() {
  local bin=$1 home=$2
  local ini="$home/xdg/kestrel/kstp.INI"
  if [[ ! -f $ini ]]; then
    fail "no configuration file at $ini"
  elif [[ $(head -n 1 "$ini" | tr -d '\r') != "[kstp]" ]]; then
    fail "$ini does not start with [kstp]: $(head -n 1 "$ini")"
  fi
  local extra
  extra=$(find "$bin" -mindepth 1 -maxdepth 1 ! -name kstp ! -name kestrel-open)
  [[ -z $extra ]] || fail "files appeared beside the installed program: $extra"
}
