#!/usr/bin/env bash
# Batch throughput: 200 synthesised one-shots (0.5 s, 44.1 kHz, 16-bit mono
# kicks of different tunings) through `zuk-render batch` with 1 and 2
# workers; prints files per second and the real-time factor (audio seconds
# per wall-clock second). Usage:
#   scripts/bench-batch.sh [path/to/zuk-render [batch options ...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
render="${1:-$root/build-release/tools/zuk-render}"
[ $# -gt 0 ] && shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/in" <<'PY'
import math, os, random, struct, sys, wave
out = sys.argv[1]
os.makedirs(out)
rate, n = 44100, 22050
random.seed(7)
for k in range(200):
    hz = 40.0 + (k % 40)          # tunings from 40 to 79 Hz
    tau, decay = 0.02 + 0.0005 * (k % 30), 0.15 + 0.002 * (k % 50)
    frames = bytearray()
    for i in range(n):
        t = i / rate
        phase = 2 * math.pi * (hz * t + (150.0 - hz) * tau * (1 - math.exp(-t / tau)))
        x = 0.8 * math.exp(-t / decay) * math.sin(phase) + 0.01 * random.uniform(-1, 1)
        frames += struct.pack('<h', int(max(-1.0, min(1.0, x)) * 32767))
    with wave.open(os.path.join(out, 'kick%03d.wav' % k), 'wb') as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PY

# Wall-clock figures depend on what else the machine runs: the CPU time
# (user + system) is printed beside them.
TIMEFORMAT='%R %U %S'
for jobs in 1 2; do
    status=0
    times=$( { time "$render" batch "$work/in" "$work/out$jobs" --jobs "$jobs" "$@" > /dev/null 2>&1 || status=$?; } 2>&1 )
    [ "$status" -eq 0 ] || { echo "batch failed (exit status $status)"; exit 1; }
    read -r wall user sys <<< "$times"
    awk -v t="$wall" -v u="$user" -v s="$sys" -v j="$jobs" 'BEGIN {
        printf "%d worker%s: %.2f s wall, %.1f files/s, %.1fx real time (CPU %.2f s: %.1f files per CPU second)\n",
               j, (j > 1 ? "s" : ""), t, 200 / t, 100 / t, u + s, 200 / (u + s) }'
done
