#pragma once

// The kick's pitch envelope: up to maxPoints (time after the hit in ms,
// frequency in Hz) points, written by the processor from the Kick
// analysis; plus the last confident live pitch, which belongs to the
// generator.
struct PitchCurve
{
    static constexpr int maxPoints = 6;

    float detectedHz = 0.0f;
    float timesMs[maxPoints] = {};
    float freqsHz[maxPoints] = {};
    int count = 0;
};
