#include "OversamplingKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

OversamplingKernel::OversamplingKernel()
{
    const double pi = 3.14159265358979323846;
    double taps[numTaps];
    double sum = 0.0;
    for (int n = 0; n < numTaps; ++n)
    {
        const double a = n - centre;
        const double s = a != 0.0 ? std::sin(a * pi / 4.0) / (a * pi) : 0.25;
        const double b = 0.42 - 0.5 * std::cos(2.0 * pi * n / 128.0) + 0.08 * std::cos(4.0 * pi * n / 128.0);
        taps[n] = b * s;
        sum += taps[n];
    }
    for (int n = 0; n < numTaps; ++n)
        h[n] = static_cast<float>(taps[n] / sum);
}

const OversamplingKernel& OversamplingKernel::get()
{
    static const OversamplingKernel kernel;
    return kernel;
}

StereoOversampler::StereoOversampler()
{
    const float* h = OversamplingKernel::get().h;
    constexpr int centre = OversamplingKernel::centre;

    // Interpolation: phase j of the input m samples ago uses h[j + 4m]; the
    // 4 restores the gain lost to zero-stuffing (exact: a power of two).
    for (int m = 0; m < taps; ++m)
        for (int j = 1; j < 4; ++j)
            std::fill(std::begin(upCoef[m][j - 1]), std::end(upCoef[m][j - 1]), 4.0f * h[j + 4 * m]);
    upCentre = 4.0f * h[centre];

    // Decimation: phase j of the input i + 1 samples ago sits 4(i + 1) - j
    // steps back at the 4x rate.
    for (int i = 0; i < taps; ++i)
        for (int j = 1; j < 4; ++j)
            std::fill(std::begin(downCoef[i][j - 1]), std::end(downCoef[i][j - 1]), h[4 * (i + 1) - j]);
    downCentre = h[4 * (downCentreRow + 1)];

    reset();
}

void StereoOversampler::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill(std::begin(x[c]), std::end(x[c]), 0.0f);
        for (auto& phase : y[c])
            std::fill(std::begin(phase), std::end(phase), 0.0f);
        std::fill(std::begin(wetOut[c]), std::end(wetOut[c]), 0.0f);
    }
    stale = false;
}
