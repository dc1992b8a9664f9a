#pragma once
// Drum-like stereo material for the engine tests.

#include "TestSignals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsig
{
    struct Stereo
    {
        std::vector<float> l, r;
        explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
        size_t size() const { return l.size(); }
    };

    // Decaying noise bursts every 250 ms: drum-like material that keeps the
    // dynamics stages moving.
    inline Stereo drumStream(double sr, size_t n, uint32_t seed)
    {
        Stereo s(n);
        Noise noise(seed);
        const size_t period = static_cast<size_t>(0.25 * sr);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = double(i % period) / sr;
            const float env = static_cast<float>(0.9 * std::exp(-t * 30.0));
            const float body = static_cast<float>(std::sin(2.0 * pi * 70.0 * double(i) / sr));
            s.l[i] = env * (0.6f * body + 0.4f * noise.next());
            s.r[i] = env * (0.5f * body + 0.5f * noise.next());
        }
        return s;
    }
} // namespace testsig
