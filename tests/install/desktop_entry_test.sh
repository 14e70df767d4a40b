#!/usr/bin/env bash
# The desktop entry validates, starts the player through kestrel-open with the
# file, and names only MIME types that shared-mime-info or our own package
# file define.
source "$(dirname "$0")/lib.sh"

entry="$SOURCE/packaging/kestrel.desktop"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate complains: $out"

value() { sed -n "s/^$1=//p" "$entry"; }
[[ $(value Exec) == "kestrel-open %f" ]] || fail "Exec is '$(value Exec)'"
[[ $(value Categories) == "Audio;AudioVideo;Player;" ]] || fail "Categories is '$(value Categories)'"
[[ $(value Icon) == kestrel ]] || fail "Icon is '$(value Icon)'"

# A MIME database of the system's definitions plus ours, built afresh.
mime="$WORK/share/mime"
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/*.xml "$mime/packages/"
cp "$SOURCE/packaging/kestrel-mime.xml" "$mime/packages/kestrel.xml"
out=$(XDG_DATA_DIRS="$WORK/share" update-mime-database "$mime" 2>&1) || fail "update-mime-database: $out"
[[ -z $out ]] || fail "update-mime-database complains: $out"

# Disc images by their names; an inserted audio CD by its content, which has
# no name to match (the desktop offers the entry's program for the disc).
declare -A glob_of=([application/x-cue]='*.cue' [application/x-cdrdao-toc]='*.toc' [application/x-nrg]='*.nrg'
  [x-content/audio-cdda]='')
IFS=';' read -r -a types <<<"$(value MimeType)"
((${#types[@]} == ${#glob_of[@]})) || fail "MimeType lists ${types[*]}"
for type in "${types[@]}"; do
  if [[ ! -v glob_of[$type] ]]; then
    fail "unexpected MIME type $type"
    continue
  fi
  want=${glob_of[$type]}
  if [[ -z $want ]]; then
    grep -qxF "$type" "$mime/types" || fail "$type is not a known type"
  elif ! grep -qxF "$type:$want" <(cut -d: -f2- "$mime/globs2"); then
    fail "$type is not known for $want"
  fi
done
# The window's class (WM_CLASS, the Wayland app id) is kestrel; the entry must
# name exactly that, or docks cannot match the window to its launcher.
[[ $(value StartupWMClass) == kestrel ]] || fail "StartupWMClass is '$(value StartupWMClass)', not the window's class kestrel"

finish
