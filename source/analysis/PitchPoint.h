#pragma once

// One period of the pitch tracker's output.
struct PitchPoint
{
    float timeMs = 0.0f; // centre of the cycle, from the onset
    float frequencyHz = 0.0f;
    float cyclePeak = 0.0f; // largest |filtered| within the cycle
};
