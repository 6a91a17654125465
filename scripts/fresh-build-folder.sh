#!/usr/bin/env bash
# fresh-build-folder.sh BUILD_DIR SOURCE_DIR: a build folder that CMake made
# for another place (the tree was copied or moved) cannot be configured
# again; its cache and CMake's own files are removed so that it is made
# afresh for this place. Anything else in it (a demo store) stays.
set -euo pipefail
build="$1"
source_dir="$2"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || exit 0
made_in="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
made_from="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
here="$(cd "$build" && pwd -P)"
from="$(cd "$source_dir" && pwd -P)"
same() { [ -n "$1" ] && [ -d "$1" ] && [ "$(cd "$1" && pwd -P)" = "$2" ]; }
if ! same "$made_in" "$here" || ! same "$made_from" "$from"; then
  echo "$build was configured for $made_from in $made_in; configuring it afresh here (a full rebuild)." >&2
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
