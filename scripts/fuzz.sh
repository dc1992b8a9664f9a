#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer in their
# own build directory, then runs each for a bounded time from its committed
# seeds, on two workers, with a token dictionary; an input that runs longer
# than a second counts as a hang. First the saved-state loader (two thirds of
# the time), then the format wrappers: the built VST3 and LV2 modules loaded
# as hosts load them, handed states through IComponent::setState and the LV2
# state interface (the rest of the time).
# Usage: scripts/fuzz.sh [seconds] [libFuzzer flags...]   (default 120 s in all)
# e.g. scripts/fuzz.sh 600 -ignore_crashes=1 -ignore_timeouts=1 (records
# every fault as an artifact in the build directory instead of stopping).
set -eu
seconds=${1:-120}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUK_FUZZ_BUILD:-$root/build-fuzz}
artifacts=$build/artifacts

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target zuk_state_fuzz zuk_wrapper_fuzz

# The committed seeds stay as they are; new finds go to the build's corpus
# folders, the faults of this run to its artifacts folder.
rm -rf "$artifacts"
mkdir -p "$build/corpus" "$build/corpus-wrapper" "$artifacts"
# Speed over the defaults: no fill of fresh allocations, a smaller freed-memory
# quarantine, and no leak check after each input that allocated more than it
# freed (JUCE's string pool keeps every new identifier, so that is most
# inputs, and what it keeps is still reachable). Memory errors are still caught.
ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16}
export ASAN_OPTIONS

failed=0
# run NAME SECONDS MAX_LEN CORPUS SEEDS DICTIONARY [libFuzzer flags...]
run() {
    name=$1 duration=$2 maxlen=$3 corpus=$4 seeds=$5 dict=$6
    shift 6
    log=$build/fuzz-$name.log
    status=0
    "$build/zuk_${name}_fuzz" -fork=2 -max_total_time="$duration" -max_len="$maxlen" -timeout=1 -rss_limit_mb=2048 \
        -detect_leaks=0 -dict="$dict" -artifact_prefix="$artifacts/$name-" "$@" \
        "$corpus" "$seeds" >"$log" 2>&1 || status=$?

    # The parent's progress lines: "#inputs: cov: ... oom/timeout/crash: a/b/c ...".
    last=$(grep -E "^#[0-9]+: " "$log" | tail -n 1 || true)
    runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    faults=$(echo "$last" | sed -n 's/.*oom\/timeout\/crash: \([0-9\/]*\).*/\1/p')
    found=$(find "$artifacts" -type f -name "$name-*" | wc -l)
    echo "fuzz $name: ${runs:-0} inputs in ${duration} s on two workers; oom/timeout/crash ${faults:-?}; ${found} fault inputs in $artifacts"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ] || grep -q "ERROR: \|SUMMARY: \|deadly signal" "$log"; then
        echo "fuzz $name: failure found, see $log"
        failed=1
    fi
}

state_time=$((seconds * 2 / 3))
run state "$state_time" 8192 "$build/corpus" "$root/tests/fuzz/seeds" "$root/tests/fuzz/state_fuzz.dict" "$@"
# The wrapper inputs reach past the plug-in's 64 KiB state limit, so the
# wrappers' refusal of larger states is in reach.
run wrapper $((seconds - state_time)) 73728 "$build/corpus-wrapper" "$root/tests/fuzz/wrapper-seeds" \
    "$root/tests/fuzz/wrapper_fuzz.dict" "$@"
exit "$failed"
