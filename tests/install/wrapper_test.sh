#!/usr/bin/env bash
# kestrel-open hands its one argument to the player as an absolute KESTREL_CD
# and starts the kstp beside it with no arguments. A stand-in kstp records
# what it was given.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/bin" "$WORK/cwd/sub" "$WORK/elsewhere"
cp "$SOURCE/packaging/kestrel-open" "$WORK/bin/"
cat >"$WORK/bin/kstp" <<'STUB'
#!/bin/sh
{
  echo "args=$#"
  echo "cd=${KESTREL_CD-<unset>}"
} >"$RECORD"
STUB
chmod +x "$WORK/bin/kstp" "$WORK/bin/kestrel-open"
ln -s "$WORK/bin/kestrel-open" "$WORK/elsewhere/kestrel-open"
export RECORD="$WORK/record.txt"
cwd="$WORK/cwd"

# opener ARG-or-nothing | expected KESTREL_CD
expect() {
  local want_cd=$1
  shift
  rm -f "$RECORD"
  local code=0
  (cd "$cwd" && "$@") || code=$?
  if ((code != 0)); then
    fail "$* ended with $code"
    return
  fi
  local got
  got=$(cat "$RECORD")
  [[ $got == "args=0"$'\n'"cd=$want_cd" ]] || fail "$*: expected cd=$want_cd and no arguments, got: $got"
}

w="$WORK/bin/kestrel-open"
expect "<unset>" env -u KESTREL_CD "$w"
expect "demo" env KESTREL_CD=demo "$w"                 # no argument: the user's setting stays
expect "<unset>" env -u KESTREL_CD "$w" ""             # an empty argument is no image
expect "$cwd/sub/my disc.cue" "$w" "sub/my disc.cue"   # relative: made absolute
expect "$cwd/demo" "$w" demo                            # never a KESTREL_CD word
expect "$cwd/none" "$w" none
expect "$cwd/-h" "$w" -h                                # never an option for the player
expect "/x/\$(touch $WORK/pwned) *;\`id\`.cue" "$w" "/x/\$(touch $WORK/pwned) *;\`id\`.cue"
[[ ! -e $WORK/pwned ]] || fail "the argument was run as a command"
expect "$cwd/a.toc" "$WORK/elsewhere/kestrel-open" a.toc # through a link: the real folder's kstp

# More than one argument is a usage error; the player does not start.
rm -f "$RECORD"
code=0
err=$("$w" one.cue two.cue 2>&1) || code=$?
((code == 2)) || fail "two arguments ended with $code, expected 2"
[[ $err == *usage* ]] || fail "two arguments: no usage message, got: $err"
[[ ! -e $RECORD ]] || fail "two arguments still started the player"

finish
