#!/usr/bin/env bash
# Builds the Debian packages, addresspelgar and its automatic debug package
# addresspelgar-dbgsym, from a clean copy of the source tree (the files git
# tracks, as they are in the work tree; nothing built), without root, into
# build-package/ or the folder given as the first argument. The copy and
# the build stay in <folder>/source, at the same path each time, so that a
# compiler cache (CMAKE_CXX_COMPILER_LAUNCHER=ccache) finds the last build's
# objects. DEB_BUILD_OPTIONS is passed on; unset, it is "nocheck": the tests
# run from the source tree (scripts/test.sh), not in the package build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build-package}" && cd "${1:-$root/build-package}" && pwd -P)"
"$root/scripts/install-deps.sh"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
source="$out/source"
tree="$source/addresspelgar-$version"
rm -rf "$source"
mkdir -p "$tree"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked and new files, not ignored ones; a file deleted in the work tree
  # stays out.
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$root" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -C "$tree" -xf -
fi

export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-nocheck}"
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$source/build.log" 2>&1 || {
  tail -n 60 "$source/build.log" >&2
  echo "package: the build failed; its log: $source/build.log" >&2
  exit 1
}

rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$source"/*.deb "$source"/*.changes "$source"/*.buildinfo "$out"/
echo "Packages in $out:"
ls -1 "$out"/*.deb
