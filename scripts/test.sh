#!/usr/bin/env bash
# Builds and runs every test: the normal Release build through ctest (unit
# tests, the built bundle loaded as a host would, the render tool), then the
# AddressSanitizer + UndefinedBehaviorSanitizer build of the suites, the
# ThreadSanitizer build of the concurrency tests and a bounded fuzz run of
# the saved-state loader.
# Usage: scripts/test.sh [--quick]   (--quick: the Release build and ctest only)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi

bash "$root/scripts/setup.sh"

launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

build="$root/build-tests"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUK_TESTS=ON -DZUK_BENCH=ON "${launcher[@]}" > /dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

if [ "$quick" -eq 1 ]; then exit 0; fi

bash "$root/scripts/sanitize.sh"
bash "$root/scripts/tsan.sh"
bash "$root/scripts/fuzz.sh" 120
echo "test: all suites passed"
