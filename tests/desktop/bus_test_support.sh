# Sourced by the bus tests: skips without the tools, moves the test onto a
# private session bus, and gives fail, a scratch folder cleaned up with the
# background processes in `pids` (KEEP=1 keeps the folder, to look into), and
# wait_for.
# require_tools TOOL...: exit 77 (skipped) when one is missing.
require_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is missing (scripts/install-deps.sh --test installs it)"
      exit 77
    fi
  done
}

# on_private_bus SCRIPT ARGS...: runs SCRIPT again under its own dbus-run-session.
on_private_bus() {
  if [[ ${KESTREL_PRIVATE_BUS:-} != 1 ]]; then
    exec dbus-run-session -- env KESTREL_PRIVATE_BUS=1 bash "$@"
  fi
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-bus-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n ${KEEP:-} ]] || rm -rf "$WORK"
}
trap cleanup EXIT

# wait_for WANT COMMAND...: until the command prints WANT (two minutes at
# most: a sanitizer build on a busy machine is slow, never wrong).
wait_for() {
  local want=$1 got="" until=$((SECONDS + 120))
  shift
  while ((SECONDS < until)); do
    got=$("$@" 2>&1) || true
    [[ $got == "$want" ]] && return 0
    sleep 0.05
  done
  fail "$* printed '$got', expected '$want'"
  return 1
}
