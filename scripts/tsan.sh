#!/bin/sh
# Builds the plug-in tests with ThreadSanitizer in their own build directory
# and runs the tests whose threads really interleave: state saves and
# restores against processed blocks, mode switches and re-preparation during
# an analysis run, and the render tool's batch, whose workers run processors
# side by side. Any reported race fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUK_TSAN_BUILD:-$root/build-tsan}

cd "$root"
cmake --preset tsan -B "$build" >/dev/null
cmake --build "$build" -j2 --target zuk_plugin_tests zuk_render_tests

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/zuk_plugin_tests" --gtest_filter='AnalysisRuns.*:SavedState.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/zuk_render_tests" --gtest_filter='BatchFolder.*'
