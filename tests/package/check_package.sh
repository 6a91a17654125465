#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) into <build>/package and
# checks them: lintian reports nothing, not even a pedantic or info tag that
# debian/*.lintian-overrides does not override with its reason; the package
# holds exactly the files of files.txt; the binaries are stripped, their
# debugging symbols in the debug package; the desktop file and metainfo
# validate; and the unpacked programs run: --version, and an export of the
# demo store through the server the registration beside them names.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$1"
out="$build/package"

started=$SECONDS
bash "$root/scripts/package.sh" "$out"
echo "package build: $((SECONDS - started)) s"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
deb="$out/addresspelgar_${version}_$arch.deb"
dbgsym="$out/addresspelgar-dbgsym_${version}_$arch.deb"
for file in "$deb" "$dbgsym"; do
  [ -f "$file" ] || { echo "not built: $file"; exit 1; }
done

failed=0
fail() { echo "FAILED: $*"; failed=1; }

# lintian: every tag shown, any tag fails.
if ! lintian --info --pedantic --fail-on error,warning,info,pedantic "$deb" "$dbgsym"; then
  fail "lintian reports tags (above)"
fi

# The files of the package, exactly.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^.*\.\//, "/"); sub(/ -> .*$/, ""); print }' | sort >"$scratch/actual"
sed -n 's/@MULTIARCH@/'"$multiarch"'/g; /^\//p' "$here/files.txt" | sort >"$scratch/expected"
if ! diff -u "$scratch/expected" "$scratch/actual"; then
  fail "the package's files differ from tests/package/files.txt (- missing, + not expected)"
fi

# Stripped binaries; their symbols in the debug package, by build id.
unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -c "$dbgsym" >"$scratch/dbgsym-files"
private="usr/lib/$multiarch/addresspelgar"
for file in usr/bin/AddressPelgar usr/bin/addresspelgar-contacts usr/bin/addresspelgar-store \
  "$private/libaddresspelgar-automation.so" "$private/libaddresspelgar-server.so"; do
  readelf -S "$unpacked/$file" >"$scratch/sections"
  ! grep -q '\.debug_info' "$scratch/sections" || fail "not stripped: /$file"
  id="$(readelf -n "$unpacked/$file" | sed -n 's/^ *Build ID: //p')"
  grep -q "/usr/lib/debug/\.build-id/${id:0:2}/${id:2}\.debug$" "$scratch/dbgsym-files" ||
    fail "no symbols for /$file (build id ${id:-none}) in the debug package"
done

desktop-file-validate "$unpacked/usr/share/applications/net.kelmora.addresspelgar.desktop" ||
  fail "desktop file"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/net.kelmora.addresspelgar.metainfo.xml" ||
  fail "metainfo"

# The unpacked programs find their libraries and their server beside them.
home="$scratch/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen
unset VALDRIN_ORVASTA_STORE
for program in AddressPelgar addresspelgar-contacts addresspelgar-store; do
  answer="$("$unpacked/usr/bin/$program" --version)" || fail "$program --version"
  [ "$answer" = "$program $version" ] || fail "$program --version says \"$answer\""
done
mkdir -p "$XDG_CONFIG_HOME/addresspelgar"
echo "store = ~/demo.sqlite" >"$XDG_CONFIG_HOME/addresspelgar/addresspelgar.conf"
"$unpacked/usr/bin/addresspelgar-store" --load "$unpacked/usr/share/addresspelgar/demo-store.txt" >/dev/null ||
  fail "loading the demo store"
"$unpacked/usr/bin/addresspelgar-contacts" export --book Suppliers >"$scratch/suppliers.vcf" ||
  fail "exporting the demo store"
grep -q '^N:Petrov;Ivan' "$scratch/suppliers.vcf" || fail "the export lacks the demo entries"

[ "$failed" -eq 0 ] && echo "package ok ($((SECONDS - started)) s)"
exit "$failed"
