#pragma once

// Straightforward per-channel 4x stage written from the textbook
// description (34-entry input history, 129-entry decimation ring, full
// 129-tap sums in double), used to check the fast polyphase stages.

#include "OversamplingKernel.h"

#include <functional>

namespace loudtest
{
struct Reference4x
{
    float history[34] = {};
    int historyIndex = 0;
    float ring[129] = {};
    int ringIndex = 0;
    float dry[33] = {};
    int dryIndex = 0;

    // Returns {dry, wet} for input x; shape maps each 4x value.
    template <typename Shape>
    std::pair<float, float> process(float x, Shape&& shape)
    {
        const float* h = OversamplingKernel::get().h;
        dry[dryIndex] = x;
        dryIndex = (dryIndex + 1) % 33;
        const float d = dry[dryIndex];

        historyIndex = (historyIndex + 1) % 34;
        history[historyIndex] = x;
        float y[4];
        for (int j = 0; j < 4; ++j)
        {
            double acc = 0.0;
            for (int m = 0; j + 4 * m <= 128; ++m)
                acc += static_cast<double>(h[j + 4 * m]) * history[(historyIndex - m + 34) % 34];
            y[j] = shape(static_cast<float>(4.0 * acc));
        }
        ringIndex = (ringIndex + 1) % 129;
        ring[ringIndex] = y[0];
        double wet = 0.0;
        for (int k = 0; k <= 128; ++k)
            wet += static_cast<double>(h[k]) * ring[(ringIndex - k + 129) % 129];
        for (int j = 1; j < 4; ++j)
        {
            ringIndex = (ringIndex + 1) % 129;
            ring[ringIndex] = y[j];
        }
        return { d, static_cast<float>(wet) };
    }
};
} // namespace loudtest
