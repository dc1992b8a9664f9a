#include "ZeroCrossPitch.h"
#include "SampleCounter.h"
#include "SubGeneratorDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void ZeroCrossPitch::prepare(double rate)
{
    sampleRate = rate;
    lp1.setCoeffs(inputLowPass(rate, 150.0, 0));
    lp2.setCoeffs(inputLowPass(rate, 150.0, 1));
    decay = onePoleCoef(0.25, rate);
    confidentSpan = static_cast<int>(0.06 * rate);
    reset();
}

void ZeroCrossPitch::reset()
{
    lp1.reset();
    lp2.reset();
    prev = peakEnv = cycleMax = 0.0f;
    armed = false;
    lastCrossing = -1.0;
    sampleCount = 0;
    sinceCrossing = 0;
    pitchHz = pitchAmp = 0.0f;
    recent[0] = recent[1] = recent[2] = 0.0f;
}

void ZeroCrossPitch::push(float x)
{
    const float e = lp2.processMono(lp1.processMono(x));
    float live;
    track(&e, &live, 1);
}

int ZeroCrossPitch::track(const float* filtered, float* livePitch, int n)
{
    // The recursive state lives in registers over the run; only a crossing
    // touches the period history.
    float prevSample = prev, peak = peakEnv, cycle = cycleMax;
    bool halfWave = armed;
    int since = sinceCrossing;
    // The pitch a confident detector reports: 0 while the history is not stable.
    float candidate = isStable() ? pitchHz : 0.0f;
    float amp = pitchAmp;
    int lastLive = -1;
    for (int i = 0; i < n; ++i)
    {
        const float e = filtered[i];
        const float mag = std::fabs(e);
        peak = std::max(peak * decay, mag);
        cycle = std::max(cycle, mag);

        halfWave |= e < -std::max(1e-5f, 0.03f * peak);

        if (halfWave && prevSample < 0.0f && e >= 0.0f)
        {
            // An upward crossing after a real negative half-wave.
            const double p = static_cast<double>(sampleCount + i - 1)
                + static_cast<double>(-prevSample) / (static_cast<double>(e) - prevSample);
            if (lastCrossing >= 0.0)
            {
                const float f = static_cast<float>(sampleRate / (p - lastCrossing));
                if (f >= 28.0f && f <= 130.0f)
                {
                    pitchHz = f;
                    pitchAmp = amp = cycle;
                    recent[2] = recent[1];
                    recent[1] = recent[0];
                    recent[0] = f;
                }
                else
                {
                    recent[0] = recent[1] = recent[2] = 0.0f;
                }
                candidate = isStable() ? pitchHz : 0.0f;
            }
            halfWave = false;
            cycle = 0.0f;
            since = 0;
            lastCrossing = p;
        }
        else
        {
            countUp(since);
        }
        prevSample = e;

        // Confident: a pitch, from a period loud enough against the
        // envelope, and not too long ago.
        const bool live = candidate > 0.0f && amp > 0.1f * peak && since < confidentSpan;
        livePitch[i] = live ? candidate : 0.0f;
        lastLive = live ? i : lastLive;
    }
    sampleCount += n;
    prev = prevSample;
    peakEnv = peak;
    cycleMax = cycle;
    armed = halfWave;
    sinceCrossing = since;
    return lastLive;
}

bool ZeroCrossPitch::isConfident() const
{
    return pitchHz > 0.0f && pitchAmp > 0.1f * peakEnv && sinceCrossing < confidentSpan;
}

bool ZeroCrossPitch::isStable() const
{
    const float lo = std::min({ recent[0], recent[1], recent[2] });
    const float hi = std::max({ recent[0], recent[1], recent[2] });
    return recent[2] > 0.0f && lo * 1.12f > hi;
}

bool ZeroCrossPitch::isAtRest() const
{
    const float zero = 0.0f;
    const float nextPeak = std::max(peakEnv * decay, 0.0f);
    const bool reports = isStable() && pitchHz > 0.0f && sinceCrossing < confidentSpan;
    return std::memcmp(&prev, &zero, sizeof prev) == 0 && std::memcmp(&nextPeak, &peakEnv, sizeof peakEnv) == 0
        && !reports;
}

void ZeroCrossPitch::skipSilence(int n)
{
    sampleCount += n;
    if (sinceCrossing < sampleCounterLimit)
        sinceCrossing = std::min(sampleCounterLimit, sinceCrossing + n);
}

void ZeroCrossPitch::flushTiny()
{
    // A crossing needs a half-wave below -1e-5, so a reported cycle peaks
    // above 1e-5 (or the amplitude is still 0): against a peak below 9e-5
    // both the half-wave test (max(1e-5, 0.03 peak)) and the confidence test
    // (amp > 0.1 peak) come out the same as against 0, and the envelope only
    // rises again by taking a larger new sample.
    if (peakEnv < 9e-5f)
        peakEnv = 0.0f;
}
