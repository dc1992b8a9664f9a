#!/usr/bin/env bash
# Builds the engine, analysis, plug-in, editor and render test suites with
# AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer in
# their own build directory, the JUCE modules compiled with the same flags,
# and runs every suite. Any report fails the run.
# Usage: scripts/sanitize.sh [gtest filter]   (ZUK_ASAN_BUILD overrides the build dir)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUK_ASAN_BUILD:-$root/build-asan}"
filter="${1:-*}"
suites=(zuk_engine_tests zuk_analysis_tests zuk_plugin_tests zuk_editor_tests zuk_render_tests)

cd "$root"
cmake --preset asan -B "$build" > /dev/null
targets=()
for s in "${suites[@]}"; do targets+=(--target "$s"); done
cmake --build "$build" -j2 "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [ -f "$root/scripts/lsan.supp" ]; then export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"; fi

failed=()
cd "$build"
for s in "${suites[@]}"; do
    [ -x "$build/$s" ] || continue
    echo "sanitize: $s"
    if ! "$build/$s" --gtest_filter="$filter" --gtest_brief=1; then failed+=("$s"); fi
done
if ((${#failed[@]})); then
    echo "sanitize: FAILED: ${failed[*]}"
    exit 1
fi
echo "sanitize: all suites clean under ASan + UBSan"
