#!/usr/bin/env bash
# The manual page renders without warnings and documents every setting the
# program reads and every message behind an exit code.
source "$(dirname "$0")/lib.sh"

page="$BUILD/packaging/kstp.1.gz"
[[ -f $page ]] || { fail "no $page: build the kestrel_desktop_files target"; finish; }
cmp -s <(gzip -dc "$page") "$SOURCE/packaging/kstp.1" || fail "$page is not the compressed kstp.1"

warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null) || fail "man -l failed"
[[ -z $warnings ]] || fail "man warns: $warnings"
warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1) || fail "groff failed"
[[ -z $warnings ]] || fail "groff warns: $warnings"

# Blanks squeezed: the adjusted lines spread words apart, differently after
# every change above them.
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -bx | tr -s " ")
has() { grep -qF -- "$1" <<<"$text" || fail "the page does not mention '$1'"; }

# Every environment variable named in the program's sources.
mapfile -t names < <(grep -rhoE '"KESTREL_[A-Z_]+"' "$SOURCE/src" | tr -d '"' | sort -u)
((${#names[@]} >= 8)) || fail "found only ${names[*]} in the sources"
for name in "${names[@]}" BLASTER XDG_CONFIG_HOME; do has "$name"; done

for word in -h -? /? /h -sb- kstp.INI kstp.IBK kstp.MIX "[0C2D0C21]" "DiscTitle=" "Track 1=" \
  F8 F11 F12 Alt+R Esc Power Play Stop Scan Pause Settings Repeat Eject Rev Skip-Rv Skip-FF FF \
  "Volume Down" "Runtime error" drive-eject insert snap quit; do
  has "$word"
done

# The messages quoted for the exit codes are the program's own.
for message in "ERROR02: Mouse not installed. Sorry." "ERROR01: MSCDEX not installed or no CDROM drives." \
  "No VGA!" "Problems registering fonts!"; do
  has "$message"
  grep -rqF -- "$message" "$SOURCE/src/shell" || fail "the program never prints '$message'"
done

finish
