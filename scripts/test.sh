#!/usr/bin/env bash
# Builds everything and runs every test headless (Qt's offscreen platform),
# beside a private PostgreSQL cluster for the server's PostgreSQL cases; then
# the same suite again built with AddressSanitizer and UBSan
# (scripts/test-sanitized.sh, build-sanitized/). ADDRESSPELGAR_SANITIZED=0
# leaves the second run out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
"$root/scripts/with-postgres.sh" ctest --output-on-failure --timeout 600 -j"$(nproc)"
if [ "${ADDRESSPELGAR_SANITIZED:-1}" != 0 ]; then
  "$root/scripts/test-sanitized.sh"
fi
