#!/usr/bin/env bash
# kestrel-open hands its one argument to the player as an absolute KESTREL_CD
# (a cdda:// address as its drive's device) and starts the kstp beside it with
# no arguments. A stand-in kstp records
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

# What desktops pass for an inserted audio CD: the drive's device.
expect "/dev/sr0" "$w" /dev/sr0
expect "/dev/sr0" "$w" cdda://sr0
expect "/dev/sr0" "$w" cdda://sr0/
expect "/dev/sr1" "$w" cdda:///dev/sr1
expect "/dev/disk/by-id/usb-X_1:0" "$w" cdda:///dev/disk/by-id/usb-X_1:0
expect "/dev/sr0" "$w" /run/user/1000/gvfs/cdda:host=sr0
expect "/dev/sr0" "$w" /run/user/1000/gvfs/cdda:host=sr0/

# Addresses that are no drive, or other schemes: refused, the player not started.
refused() {
  rm -f "$RECORD"
  local code=0 err
  err=$(cd "$cwd" && "$w" "$1" 2>&1) || code=$?
  ((code == 2)) || fail "'$1' ended with $code, expected 2"
  [[ $err == *usage* ]] || fail "'$1': no usage message, got: $err"
  [[ ! -e $RECORD ]] || fail "'$1' still started the player"
}
for arg in cdda:// cdda:/// cdda://../etc/passwd cdda:///etc/passwd cdda:///dev/../etc/passwd cdda://sr0/../../x \
  cdda://.hidden "cdda://sr0;touch $WORK/pwned" 'cdda://$(touch '"$WORK"'/pwned)' 'cdda://sr%30' "cdda://sr0 x" \
  cdda://sr0//x /run/user/1000/gvfs/cdda:host= /run/user/1000/gvfs/cdda:host=../x http://example.org/a.cue \
  file:///home/a.cue smb://server/share/a.cue; do
  refused "$arg"
done
[[ ! -e $WORK/pwned ]] || fail "an address was run as a command"

# More than one argument is a usage error; the player does not start.
rm -f "$RECORD"
code=0
err=$("$w" one.cue two.cue 2>&1) || code=$?
((code == 2)) || fail "two arguments ended with $code, expected 2"
[[ $err == *usage* ]] || fail "two arguments: no usage message, got: $err"
[[ ! -e $RECORD ]] || fail "two arguments still started the player"

finish
