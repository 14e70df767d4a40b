#!/usr/bin/env bash
# dpkg-buildpackage -us -uc -b, as a packager runs it, on two copies of the
# tree: in different folders, minutes apart, in another time zone, locale and
# umask, the second without the unit tests (nocheck). Both builds give
# byte-identical kestrel and kestrel-dbgsym packages with no build folder in
# their files. The first build runs the unit tests and prints no compiler
# warning; its packages, .changes and log are kept in DEBS_DIR.
# Usage: build_twice_test.sh BUILD_DIR SOURCE_DIR DEBS_DIR
source "$(dirname "$0")/../install/lib.sh"
debs_dir=$3
jobs=${KESTREL_JOBS:-2}

# build NAME FOLDER [VAR=VALUE...]: one package build; its log is NAME.log.
build() {
  local name=$1 tree=$2
  shift 2
  copy_tree "$tree"
  local code=0
  (cd "$tree" && env "$@" dpkg-buildpackage -us -uc -b >"$WORK/$name.log" 2>&1) || code=$?
  if ((code != 0)); then
    tail -n 40 "$WORK/$name.log" >&2
    fail "the $name build ended with $code"
    finish
  fi
}

first="$WORK/first/kestrel"
second="$WORK/a/second/place/kestrel-1.0.0"
build first "$first" DEB_BUILD_OPTIONS="parallel=$jobs"
build second "$second" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  bash -c 'umask 0002 && exec "$@"' umask

shopt -s nullglob
debs=()
for deb in "$(dirname "$first")"/*.deb; do debs+=("$(basename "$deb")"); done
names=" ${debs[*]} "
[[ $names == *" kestrel_"*".deb "* && $names == *" kestrel-dbgsym_"*".deb "* ]] ||
  fail "expected kestrel and kestrel-dbgsym packages, found:${names}"
for deb in "${debs[@]}"; do
  a="$(dirname "$first")/$deb" b="$(dirname "$second")/$deb"
  if [[ ! -f $b ]]; then
    fail "the second build made no $deb"
  elif ! cmp -s "$a" "$b"; then
    fail "$deb differs between the two builds"
    mkdir -p "$WORK/x/a" "$WORK/x/b"
    dpkg-deb -R "$a" "$WORK/x/a/$deb" && dpkg-deb -R "$b" "$WORK/x/b/$deb"
    diff -rq "$WORK/x/a/$deb" "$WORK/x/b/$deb" >&2 || true
    diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") >&2 || true
  fi
  # Neither build's folder is in any file: the debug information names
  # sources relative to the tree.
  mkdir -p "$WORK/files/$deb"
  dpkg-deb -x "$a" "$WORK/files/$deb"
  found=$(grep -rlaF -e "$WORK" -e "/first/kestrel" "$WORK/files/$deb" || true)
  [[ -z $found ]] || fail "$deb names its build folder in: $found"
done

log="$WORK/first.log"
grep -qE '^[[:space:]]*dh_auto_test' "$log" || fail "the first build ran no dh_auto_test"
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$log" || fail "the unit tests did not all run and pass"
grep -qE '^unit +=' "$log" || fail "dh_auto_test ran no test labelled unit"
warnings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: warning:' "$log" || true)
[[ -z $warnings ]] || fail "the package build warns: $warnings"

rm -rf "$debs_dir"
mkdir -p "$debs_dir"
cp "$(dirname "$first")"/*.deb "$(dirname "$first")"/*.changes "$(dirname "$first")"/*.buildinfo "$log" "$debs_dir/"
finish
