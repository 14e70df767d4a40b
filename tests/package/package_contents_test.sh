#!/usr/bin/env bash
# What the built packages hold, as a Debian reviewer checks it: the control
# fields and shared library dependencies, every file in its place with the
# documentation and the AppStream metadata, lintian --pedantic with no error
# or warning and only the information tags explained below, hardening-check
# on the binary, its debug symbols in the -dbgsym package, and the player
# unpacked from it running with its configuration in the XDG folder.
# Usage: package_contents_test.sh BUILD_DIR SOURCE_DIR DEBS_DIR
source "$(dirname "$0")/../install/lib.sh"
debs_dir=$3
shopt -s nullglob
debs=("$debs_dir"/kestrel_*.deb)
dbgsyms=("$debs_dir"/kestrel-dbgsym_*.deb)
changes=("$debs_dir"/kestrel_*.changes)
((${#debs[@]} == 1 && ${#dbgsyms[@]} == 1 && ${#changes[@]} == 1)) ||
  { fail "no kestrel, kestrel-dbgsym and .changes in $debs_dir"; finish; }
deb=${debs[0]} dbgsym=${dbgsyms[0]}
version=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kestrel ]] || fail "Package is '$(field Package)'"
[[ $(field Section) == sound ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "The Kestrel project <"*">" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the changelog says $version"
depended=$(field Depends | tr ',|' '\n' | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6 libsdl2-2.0-0 libcdio19 libcue2 libsndfile1 libpng16-16 libsystemd0 libudev1 libdiscid0 \
  libmusicbrainz5cc2v5 libx11-6 libwayland-client0; do
  grep -qxF "$lib" <<<"$depended" || fail "Depends lacks $lib: $(field Depends)"
done

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/kstp ./usr/bin/kestrel-open ./usr/share/applications/kestrel.desktop \
  ./usr/share/metainfo/org.example.kestrel.metainfo.xml ./usr/share/mime/packages/kestrel.xml \
  ./usr/share/man/man1/kstp.1.gz ./usr/share/man/man1/kestrel-open.1.gz \
  ./usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kestrel.png \
  ./usr/share/icons/hicolor/scalable/apps/kestrel.svg \
  ./usr/share/doc/kestrel/copyright ./usr/share/doc/kestrel/changelog.Debian.gz ./usr/share/doc/kestrel/README.md.gz; do
  grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
done
outside=$(grep -vE '^\./(usr/.*)?$' <<<"$listing" || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"

# The source package too, from the tree (an upstream tarball of all but
# debian/, and debian/ beside it), so that lintian checks debian/ itself.
upstream=${version%-*}
src="$WORK/source/kestrel-$upstream"
copy_tree "$src"
tar -C "$WORK/source" --exclude="kestrel-$upstream/debian" -cJf "$WORK/source/kestrel_$upstream.orig.tar.xz" "kestrel-$upstream"
(cd "$src" && dpkg-source -b . >"$WORK/source.log" 2>&1) || fail "dpkg-source: $(cat "$WORK/source.log")"

# Every information tag lintian still gives, with the reason it stays.
declare -A explained=(
  [debian-watch-file-is-missing]="the project is its own upstream: there is no release site for uscan to watch"
)
lintian_out=$(lintian --pedantic --display-info --tag-display-limit 0 "${changes[0]}" "$WORK/source/kestrel_$version.dsc" 2>&1) || true
echo "lintian --pedantic --display-info:"
echo "${lintian_out:-(nothing)}"
# GCC keeps the usage text in pieces that share their ends, so lintian's
# spelling check reads a cut word in the binary ("defaul|t", "abov|e"); only
# those words pass, any other spelling report still fails.
cut_words='abov|defaul'
lintian_out=$(grep -vE "^I: kestrel: spelling-error-in-binary ($cut_words) [a-z]+ \[usr/bin/kstp\]$" <<<"$lintian_out" || true)
while read -r level tag; do
  case $level in
    E: | W:) fail "lintian: $level $tag" ;;
    I: | P:) [[ -n ${explained[$tag]:-} ]] || fail "lintian gives $level $tag, which no line here explains" ;;
  esac
done < <(sed -nE 's/^([EWIPX]:) [^:]+: ([^ ]+).*/\1 \2/p' <<<"$lintian_out" | sort -u)
for tag in "${!explained[@]}"; do echo "accepted: $tag: ${explained[$tag]}"; done

root="$WORK/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$dbgsym" "$WORK/dbgsym"

# Debian 12's C start files carry no IBT/SHSTK property, so no program it
# links shows control flow protection; every other check must pass.
hardening=$(hardening-check --nocfprotection "$root/usr/bin/kstp" 2>&1) || fail "hardening-check: $hardening"
echo "$hardening"
build_id=$(readelf -n "$root/usr/bin/kstp" | sed -n 's/^ *Build ID: //p')
[[ -n $build_id && -f $WORK/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug ]] ||
  fail "kestrel-dbgsym holds no debug symbols for kstp's build id '$build_id'"

metainfo="$root/usr/share/metainfo/org.example.kestrel.metainfo.xml"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
date=$(date -u -d "$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Date)" +%F)
grep -qF "<release version=\"$upstream\" date=\"$date\">" "$metainfo" ||
  fail "the metainfo's release is not the changelog's $upstream of $date"
copyright="$root/usr/share/doc/kestrel/copyright"
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
zcmp "$root/usr/share/doc/kestrel/README.md.gz" "$SOURCE/README.md" || fail "the packaged README is not the tree's"
warnings=$(MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/kstp.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "packaged manual page: $warnings"
out=$(desktop-file-validate "$root/usr/share/applications/kestrel.desktop" 2>&1) || fail "packaged entry: $out"

chmod a-w "$root/usr/bin"
home="$WORK/home"
code=$(run_headless "$root/usr/bin/kstp" "$home" "100 quit")
((code == 0)) || fail "the packaged kstp ended with $code: $(cat "$home/stderr.txt")"
check_config_in_xdg "$root/usr/bin" "$home"

finish
