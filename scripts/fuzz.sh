#!/bin/sh
# Builds the saved-state fuzz target with clang's libFuzzer and
# AddressSanitizer in its own build directory, then runs it for a bounded
# time from the committed seeds: two workers, the dictionary of XML and state
# tokens, and any input that runs longer than a second counts as a hang.
# Usage: scripts/fuzz.sh [seconds] [libFuzzer flags...]   (default 120 s)
# e.g. scripts/fuzz.sh 600 -ignore_crashes=1 -ignore_timeouts=1 (records
# every fault as an artifact in the build directory instead of stopping).
set -eu
seconds=${1:-120}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUK_FUZZ_BUILD:-$root/build-fuzz}
corpus=$build/corpus
artifacts=$build/artifacts

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target zuk_state_fuzz

# The committed seeds stay as they are; new finds go to the build's corpus,
# the faults of this run to its artifacts folder.
rm -rf "$artifacts"
mkdir -p "$corpus" "$artifacts"
# Speed over the defaults: no fill of fresh allocations, a smaller freed-memory
# quarantine, and no leak check after each input that allocated more than it
# freed (JUCE's string pool keeps every new identifier, so that is most
# inputs, and what it keeps is still reachable). Memory errors are still caught.
ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16}
export ASAN_OPTIONS
status=0
"$build/zuk_state_fuzz" -fork=2 -max_total_time="$seconds" -max_len=8192 -timeout=1 -rss_limit_mb=2048 -detect_leaks=0 \
    -dict="$root/tests/fuzz/state_fuzz.dict" -artifact_prefix="$artifacts/" "$@" \
    "$corpus" "$root/tests/fuzz/seeds" >"$build/fuzz.log" 2>&1 || status=$?

# The parent's progress lines: "#inputs: cov: ... oom/timeout/crash: a/b/c ...".
last=$(grep -E "^#[0-9]+: " "$build/fuzz.log" | tail -n 1 || true)
runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
faults=$(echo "$last" | sed -n 's/.*oom\/timeout\/crash: \([0-9\/]*\).*/\1/p')
found=$(find "$artifacts" -type f | wc -l)
echo "fuzz: ${runs:-0} inputs in ${seconds} s on two workers; oom/timeout/crash ${faults:-?}; ${found} fault inputs in $artifacts"
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ] || grep -q "ERROR: \|SUMMARY: \|deadly signal" "$build/fuzz.log"; then
    echo "fuzz: failure found, see $build/fuzz.log"
    exit 1
fi
