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

# The build kinds are CMakePresets.json's: "tests" builds in build-tests.
cd "$root"
cmake --preset tests > /dev/null
cmake --build --preset tests -j"$(nproc)"
ctest --preset tests -j"$(nproc)"

if [ "$quick" -eq 1 ]; then exit 0; fi

bash "$root/scripts/sanitize.sh"
bash "$root/scripts/tsan.sh"
bash "$root/scripts/fuzz.sh" 120
echo "test: all suites passed"
