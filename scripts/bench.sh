#!/usr/bin/env bash
# Builds every benchmark program and runs them all (release build in
# build-bench/), then prints the goals they stated, one line each, as one
# table. Arguments are passed to every program (e.g. --benchmark_filter=...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$root/build-bench}"
"$root/scripts/install-deps.sh"
"$root/scripts/fresh-build-folder.sh" "$BUILD_DIR" "$root"
cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null

# Every *_benchmark target the build defines, so a new program is never
# left out of the run.
mapfile -t benchmarks < <(cmake --build "$BUILD_DIR" --target help |
  sed -n 's/^\.\.\. \([A-Za-z0-9_]*_benchmark\)\b.*/\1/p; s/^\([A-Za-z0-9_]*_benchmark\): .*/\1/p' | sort -u)
if [ ${#benchmarks[@]} -eq 0 ]; then
  echo "bench: the build defines no *_benchmark target" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${benchmarks[@]}" >/dev/null

# Each program appends its goal lines here (bench/BenchReport.h).
BENCH_SUMMARY="$(mktemp /tmp/addresspelgar-bench-summary.XXXXXX)"
export BENCH_SUMMARY
chmod a+rw "$BENCH_SUMMARY" # with-postgres.sh may run a program as another user
trap 'rm -f "$BENCH_SUMMARY"' EXIT

export QT_QPA_PLATFORM=offscreen
failed=()
for name in "${benchmarks[@]}"; do
  benchmark="$BUILD_DIR/bin/$name"
  echo "== $name"
  status=0
  case "$name" in
    postgres_benchmark | copy_benchmark | contacts_benchmark) "$root/scripts/with-postgres.sh" "$benchmark" "$@" || status=$? ;; # a private cluster of its own
    *) "$benchmark" "$@" || status=$? ;;
  esac
  [ "$status" -eq 0 ] || failed+=("$name (exit $status)")
done

echo
echo "== Summary"
{
  printf 'Goal\tFigure\tBaseline (same run)\tBaseline figure\tRatio\tAllowed\tVerdict\n'
  cat "$BENCH_SUMMARY"
} | column -t -s $'\t'
if [ ${#failed[@]} -gt 0 ]; then
  printf 'Failed: %s\n' "${failed[@]}"
  exit 1
fi
