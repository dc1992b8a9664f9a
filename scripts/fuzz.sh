#!/bin/sh
# Builds the saved-state fuzz target with clang's libFuzzer and
# AddressSanitizer in its own build directory, then runs it for a bounded
# time from the committed seeds. Usage: scripts/fuzz.sh [seconds] (default 60).
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUK_FUZZ_BUILD:-$root/build-fuzz}
corpus=$build/corpus

launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S "$root" -B "$build" $launcher -DZUK_FUZZ=ON -DZUK_TESTS=OFF -DZUK_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target zuk_state_fuzz

# The committed seeds stay as they are; new finds go to the build's corpus.
mkdir -p "$corpus"
"$build/zuk_state_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$root/tests/fuzz/seeds" 2>&1 | tee "$build/fuzz.log" | grep -E "^(#|stat::|==|SUMMARY|INFO: (Running|Loaded|seed))" || true
status=$(grep -c "ERROR: \|SUMMARY: \|deadly signal\|Test unit written" "$build/fuzz.log" || true)
runs=$(grep "stat::number_of_executed_units" "$build/fuzz.log" | awk '{print $2}')
echo "fuzz: ${runs:-0} inputs run in ${seconds} s"
[ "$status" -eq 0 ] || { echo "fuzz: failure found, see $build/fuzz.log"; exit 1; }
