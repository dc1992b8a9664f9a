#include "OversamplingKernel.h"

#include <cmath>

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

#if ZUK_WIDE_PATH
bool loudness::cpuRunsWide()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

const OversamplingKernel& OversamplingKernel::get()
{
    static const OversamplingKernel kernel;
    return kernel;
}

StereoOversampler::StereoOversampler()
{
    const float* h = OversamplingKernel::get().h;
    constexpr int centre = OversamplingKernel::centre;

    // Interpolation: phase j of input m samples ago uses h[j + 4m]; the 4
    // restores the gain lost to zero-stuffing (exact: a power of two).
    for (int m = 0; m < histLength; ++m)
        for (int j = 0; j < 4; ++j)
        {
            const int k = j + 4 * m;
            const float c = j == 0 ? (k == centre ? h[k] : 0.0f) : h[k];
            upCoef[m][j] = upCoef[m][j + 4] = 4.0f * c;
        }

    // Decimation: phase j of the input i + 1 samples ago sits 4(i + 1) - j
    // steps back at the 4x rate.
    for (int i = 0; i < histLength; ++i)
        for (int j = 0; j < 4; ++j)
        {
            const int k = 4 * (i + 1) - j;
            const float c = j == 0 ? (k == centre ? h[k] : 0.0f) : h[k];
            downCoef[i][j] = downCoef[i][j + 4] = c;
        }

    clear();
}

void StereoOversampler::clear()
{
    for (auto& row : upHist)
        for (float& v : row)
            v = 0.0f;
    for (auto& row : downHist)
        for (float& v : row)
            v = 0.0f;
    for (int i = 0; i < dryLength; ++i)
        dryL[i] = dryR[i] = 0.0f;
    upPos = downPos = dryIndex = 0;
}
