#!/usr/bin/env bash
# `cpack -G DEB` makes the kestrel package: its control fields and shared
# library dependencies, its files under /usr with the copyright and changelog,
# no lintian error, and the player unpacked from it running with its
# configuration in the XDG folder.
source "$(dirname "$0")/lib.sh"

(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || {
  tail -n 30 "$WORK/cpack.log" >&2
  fail "cpack failed"
  finish
}
shopt -s nullglob
debs=("$WORK"/pkg/kestrel_*.deb)
((${#debs[@]} == 1)) || { fail "expected one kestrel_*.deb, found: ${debs[*]:-none}"; finish; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kestrel ]] || fail "Package is '$(field Package)'"
[[ $(field Section) == sound ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "The Kestrel project <"*">" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
depended=$(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6 libsdl2-2.0-0 libcdio19 libcue2 libsndfile1 libpng16-16 libsystemd0 libudev1 libdiscid0 libmusicbrainz5cc2v5; do
  grep -qxF "$lib" <<<"$depended" || fail "Depends lacks $lib: $depends"
done

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/kstp ./usr/bin/kestrel-open ./usr/share/applications/kestrel.desktop \
  ./usr/share/man/man1/kstp.1.gz ./usr/share/man/man1/kestrel-open.1.gz ./usr/share/mime/packages/kestrel.xml \
  ./usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/kestrel.png \
  ./usr/share/doc/kestrel/copyright ./usr/share/doc/kestrel/changelog.Debian.gz; do
  grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
done
outside=$(grep -vE '^\./(usr/.*)?$' <<<"$listing" || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"

# Errors only: warnings and notes are advice.
lintian_out=$(lintian --no-tag-display-limit "$deb" 2>&1) || true
errors=$(grep '^E:' <<<"$lintian_out" || true)
[[ -z $errors ]] || fail "lintian: $errors"

root="$WORK/root"
dpkg-deb -x "$deb" "$root"
copyright="$root/usr/share/doc/kestrel/copyright"
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file names no GPL-3+ licence"
[[ $(zcat "$root/usr/share/doc/kestrel/changelog.Debian.gz" | head -n 1) == "kestrel ($(field Version)) "* ]] ||
  fail "the changelog's first entry is not version $(field Version)"
warnings=$(MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/kstp.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "packaged manual page: $warnings"
out=$(desktop-file-validate "$root/usr/share/applications/kestrel.desktop" 2>&1) || fail "packaged entry: $out"

chmod a-w "$root/usr/bin"
home="$WORK/home"
code=$(run_headless "$root/usr/bin/kstp" "$home" "100 quit")
((code == 0)) || fail "the packaged kstp ended with $code: $(cat "$home/stderr.txt")"
check_config_in_xdg "$root/usr/bin" "$home"

finish
