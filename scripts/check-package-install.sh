#!/usr/bin/env bash
# Installs the package as a person would (as root, `apt-get install ./...deb`,
# its dependencies from Debian), starts each program headless as a user with
# a store in their home, then removes and purges the package and checks that
# /usr, /etc and /var list the same files as before, and that the user's
# store and settings are untouched. The packages come from the folder given
# (default build-package/), built by scripts/package.sh when it holds none.
#
#   sudo bash scripts/check-package-install.sh [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$root/build-package}"
[ "$(id -u)" -eq 0 ] || { echo "check-package-install: needs root (apt-get install)" >&2; exit 1; }
if ! compgen -G "$folder/addresspelgar_*.deb" >/dev/null; then
  bash "$root/scripts/package.sh" "$folder"
fi
deb="$(ls "$folder"/addresspelgar_*.deb | head -n 1)"
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
if dpkg-query -W -f='${Status}' addresspelgar 2>/dev/null | grep -q installed; then
  echo "check-package-install: addresspelgar is installed already; remove it first" >&2
  exit 1
fi

scratch="$(mktemp -d /tmp/addresspelgar-install-check.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# What the package manager keeps of its own doings (its database, lists,
# caches and logs) is not the package's.
snapshot() {
  find /usr /etc /var -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt \
    -o -path /var/cache/debconf -o -path /var/log -o -path /var/tmp \) -prune -o -print | sort
}
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort; }

snapshot >"$scratch/files-before"
installed_packages >"$scratch/packages-before"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }
installed_packages | comm -13 "$scratch/packages-before" - | grep -vx addresspelgar >"$scratch/pulled-in" || true
echo "installed $(basename "$deb"); dependencies pulled in: $(wc -l <"$scratch/pulled-in")"

failed=0
fail() { echo "FAILED: $*"; failed=1; }

desktop-file-validate /usr/share/applications/net.kelmora.addresspelgar.desktop || fail "desktop file"
appstreamcli validate --no-net /usr/share/metainfo/net.kelmora.addresspelgar.metainfo.xml >/dev/null || fail "metainfo"

# A user with a store in their home, named by their settings file.
home="$scratch/home"
mkdir -p "$home/.config/addresspelgar"
echo "store = ~/books/store.sqlite" >"$home/.config/addresspelgar/addresspelgar.conf"
as_user() { env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$@"; }
for program in AddressPelgar addresspelgar-contacts addresspelgar-store; do
  as_user "$program" --version || fail "$program --version"
  as_user "$program" --help >/dev/null || fail "$program --help"
  as_user man -w "$program" >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "no manual page for $program"
done
as_user addresspelgar-store --load /usr/share/addresspelgar/demo-store.txt >/dev/null || fail "loading the demo store"
as_user addresspelgar-contacts export --book Suppliers -o "$home/suppliers.vcf" || fail "exporting the demo store"
grep -q '^N:Petrov;Ivan' "$home/suppliers.vcf" || fail "the export lacks the demo entries"
# The window program on the same store, for 10 s: it must not end (a missing
# library or platform plugin ends it at once), and the server must write no
# cause of a failed login (whose message box would wait for OK).
status=0
as_user timeout 10 AddressPelgar 2>"$scratch/window.err" || status=$?
[ "$status" -eq 124 ] || { cat "$scratch/window.err"; fail "AddressPelgar ended with status $status"; }
! grep -q "cannot log in\|cannot load" "$scratch/window.err" || { cat "$scratch/window.err"; fail "AddressPelgar"; }
(cd "$home" && find . -type f -exec sha256sum {} + | sort -k 2) >"$scratch/home-before"

apt-get remove -y -q addresspelgar >>"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }
# Purged with dpkg: apt knows a package from a file only while it is installed.
dpkg --purge addresspelgar >>"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }
if [ -s "$scratch/pulled-in" ]; then
  xargs -r apt-get purge -y -q <"$scratch/pulled-in" >>"$scratch/apt.log" 2>&1
fi
echo "removed and purged"

snapshot >"$scratch/files-after"
if ! diff -u "$scratch/files-before" "$scratch/files-after"; then
  fail "/usr, /etc or /var differ after the purge (- gone, + left behind)"
fi
(cd "$home" && find . -type f -exec sha256sum {} + | sort -k 2) >"$scratch/home-after"
diff -u "$scratch/home-before" "$scratch/home-after" || fail "the user's files changed with the removal"
[ -s "$scratch/home-before" ] || fail "no store was made in the user's home"

[ "$failed" -eq 0 ] && echo "package install, use, removal and purge ok"
exit "$failed"
