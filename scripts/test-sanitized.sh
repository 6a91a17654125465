#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer into build-sanitized/ (or $SANITIZED_BUILD_DIR),
# benchmarks left out, and runs every test there headless, beside a private
# PostgreSQL cluster. Any sanitizer report fails its test, and ctest shows it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZED_BUILD_DIR:-$root/build-sanitized}"
"$root/scripts/install-deps.sh"

# Set before the build as well: test discovery runs the test programs.
# Leaks are checked at every exit; only third-party ones are suppressed
# (sanitizers/lsan.supp). Children that end with _exit() are not checked: their
# heap is the parent's copy. Unwinding without frame pointers makes the stacks
# through Qt's frames whole, for the reports and the suppressions alike.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

"$root/scripts/fresh-build-folder.sh" "$build" "$root"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DADDRESSPELGAR_SANITIZE=ON -DADDRESSPELGAR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
cd "$build"
"$root/scripts/with-postgres.sh" ctest --output-on-failure --timeout 1200 -j"$(nproc)"
