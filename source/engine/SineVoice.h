#pragma once

#include <cmath>

// One sine oscillator with 2 ms glides of frequency and amplitude.
class SineVoice
{
public:
    void prepare(double sampleRate);
    void reset();
    float process();

    // One sample of the glides and the phase, without the sine; false when
    // the voice is silent (its phase then stands still).
    bool advance()
    {
        const float step = 1.0f - glide;
        freq += (freqTarget - freq) * step;
        amp += (ampTarget - amp) * step;
        if (amp < 1e-7f && ampTarget < 1e-7f)
        {
            amp = 0.0f;
            return false;
        }
        phase += radiansPerHz * freq;
        if (phase > twoPi)
            phase -= twoPi * std::floor(phase / twoPi);
        return true;
    }

    // Silent with its frequency settled: while the targets hold, advance()
    // changes nothing and the voice adds +0.
    bool isIdle() const
    {
        return amp == 0.0f && ampTarget < 1e-7f && freq + (freqTarget - freq) * (1.0f - glide) == freq;
    }

    static constexpr double twoPi = 6.283185307179586476925;

    double phase = 0.0; // radians
    float freq = 40.0f;
    float freqTarget = 40.0f;
    float amp = 0.0f;
    float ampTarget = 0.0f;

private:
    float glide = 0.0f;
    double radiansPerHz = 0.0; // 2 pi / sampleRate
};
