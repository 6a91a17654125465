#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that everything lands
# where the conventions put it and that the installed pieces find each other.
set -euo pipefail
# Arguments: the build folder, its library folder (CMAKE_INSTALL_LIBDIR) and
# whether it builds the manual pages (1 or 0).
build="$1"
private="$2/addresspelgar"
manpages="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expect() { [ -e "$prefix/$1" ] || { echo "missing after install: $1"; exit 1; }; }
expect bin/AddressPelgar
expect bin/addresspelgar-store
expect bin/addresspelgar-contacts
expect "$private/libaddresspelgar-automation.so"
expect "$private/libaddresspelgar-server.so"
expect "$private/servers/ValdrinOrvastaSession.server"
expect share/applications/net.kelmora.addresspelgar.desktop
expect share/metainfo/net.kelmora.addresspelgar.metainfo.xml
expect share/icons/hicolor/scalable/apps/net.kelmora.addresspelgar.svg
for size in 64 128 256; do
  expect "share/icons/hicolor/${size}x$size/apps/net.kelmora.addresspelgar.png"
done
expect share/doc/addresspelgar/LICENSE
expect share/doc/addresspelgar/README
expect share/addresspelgar/drive_c/kelmora/projects/address/addressPelgar/help.txt
expect share/addresspelgar/demo-store.txt
if [ "$manpages" = 1 ]; then
  for program in AddressPelgar addresspelgar-contacts addresspelgar-store; do
    expect "share/man/man1/$program.1"
  done
fi
# Nothing in the generic data folders of other programs' servers.
[ ! -e "$prefix/share/automation" ] || { echo "installed into share/automation"; exit 1; }

# The registration names a module that exists, relative to its own folder.
module="$(sed -n 's/^module=//p' "$prefix/$private/servers/ValdrinOrvastaSession.server")"
[ -e "$prefix/$private/servers/$module" ] || { echo "registration names a missing module: $module"; exit 1; }

# Installed binaries and the module resolve their libraries from the prefix.
for file in bin/AddressPelgar bin/addresspelgar-store bin/addresspelgar-contacts "$private/libaddresspelgar-server.so"; do
  if ldd "$prefix/$file" | grep -q "not found"; then
    echo "unresolved libraries in $file:"; ldd "$prefix/$file" | grep "not found"; exit 1
  fi
done

# The registration switch ends the installed program before any window.
QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/AddressPelgar" /RegServer

# The installed contacts program finds the installed server through the
# registration beside it: an export of a demo store made by the installed tool.
scratch="$prefix/scratch"
mkdir "$scratch"
export VALDRIN_ORVASTA_STORE="$scratch/store.sqlite" XDG_CONFIG_HOME="$scratch/config"
"$prefix/bin/addresspelgar-store" --load "$prefix/share/addresspelgar/demo-store.txt" >/dev/null
"$prefix/bin/addresspelgar-contacts" export --book Suppliers --format csv -o "$scratch/suppliers.csv"
grep -q "Petrov,Ivan" "$scratch/suppliers.csv" || { echo "the export lacks the demo entries"; cat "$scratch/suppliers.csv"; exit 1; }
echo "install layout ok"
