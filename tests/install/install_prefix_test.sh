#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives every file in its place, and the
# installed player, though its folder is writable (as ~/.local/bin is), keeps
# its configuration in the XDG folder and adds nothing beside itself.
source "$(dirname "$0")/lib.sh"

prefix="$WORK/prefix"
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log" 2>&1 || {
  cat "$WORK/install.log" >&2
  fail "cmake --install failed"
  finish
}

for file in bin/kstp bin/kestrel-open; do
  [[ -x $prefix/$file ]] || fail "$file is missing or not executable"
done
for file in share/applications/kestrel.desktop share/mime/packages/kestrel.xml share/man/man1/kstp.1.gz \
  share/man/man1/kestrel-open.1.gz share/doc/kestrel/copyright share/metainfo/org.example.kestrel.metainfo.xml; do
  [[ -s $prefix/$file ]] || fail "$file is missing"
done
[[ $(head -c 5 "$prefix/share/icons/hicolor/scalable/apps/kestrel.svg" 2>/dev/null) == "<?xml" ]] ||
  fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x$size/apps/kestrel.png"
  [[ $(head -c 8 "$icon" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "no PNG icon at $icon"
done
out=$(desktop-file-validate "$prefix/share/applications/kestrel.desktop" 2>&1) || fail "installed entry: $out"
out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.example.kestrel.metainfo.xml" 2>&1) ||
  fail "installed metainfo: $out"
cmp -s "$prefix/share/doc/kestrel/README.md" "$SOURCE/README.md" || fail "share/doc/kestrel/README.md is not the README"
# `man kstp` and `man kestrel-open` find the page in the prefix's manual tree.
for page in kstp kestrel-open; do
  shown=$(MANPATH="$prefix/share/man" MANWIDTH=80 man --warnings "$page" 2>&1 | col -b) || fail "man $page failed"
  [[ $shown == *"kstp, kestrel-open - audio CD player"* && $shown != *warning* ]] || fail "man $page shows: $shown"
done

[[ -w $prefix/bin ]] || fail "the prefix's bin folder is not writable: the test would prove nothing"
home="$WORK/home"
code=$(run_headless "$prefix/bin/kstp" "$home" "100 key esc")
((code == 0)) || fail "kstp ended with $code: $(cat "$home/stderr.txt")"
check_config_in_xdg "$prefix/bin" "$home"

# The usage, asked for in an empty home, makes nothing there: not even the
# configuration folder.
for option in -h --help; do
  empty="$WORK/empty-home$option"
  mkdir -p "$empty"
  code=0
  (cd "$empty" && env -i PATH=/usr/bin:/bin HOME="$empty" timeout 120 "$prefix/bin/kstp" "$option" \
    >"$WORK/usage.out" 2>&1) || code=$?
  ((code == 0)) || fail "kstp $option ended with $code: $(cat "$WORK/usage.out")"
  grep -q "Syntax: kstp.exe" "$WORK/usage.out" || fail "kstp $option printed no usage: $(cat "$WORK/usage.out")"
  made=$(find "$empty" -mindepth 1)
  [[ -z $made ]] || fail "kstp $option made files in an empty home: $made"
done

# A second run through the wrapper, with a disc image by a relative name
# holding a blank: the player identifies that disc and files its catalogue
# entry. Two tracks of silence, 4 s and 2 s: lead-out at 0:08:00.
images="$home/my discs"
mkdir -p "$images"
head -c $((450 * 2352)) /dev/zero >"$images/disc.bin"
printf 'FILE "disc.bin" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:04:00\r\n' \
  >"$images/harbour lights.cue"
printf '5000 key esc\n' >"$home/script.txt"
code=0
(cd "$images" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/xdg" KESTREL_VIDEO=headless \
  KESTREL_SCRIPT="$home/script.txt" SDL_AUDIODRIVER=dummy timeout 120 "$prefix/bin/kestrel-open" "harbour lights.cue" \
  >"$home/open.out" 2>&1) || code=$?
((code == 0)) || fail "kestrel-open ended with $code: $(cat "$home/open.out")"
grep -qx $'\\[02000800\\]\r\\?' "$home/xdg/kestrel/kstp.INI" ||
  fail "the image's disc [02000800] is not in the catalogue: $(cat "$home/xdg/kestrel/kstp.INI")"
check_config_in_xdg "$prefix/bin" "$home"

finish
