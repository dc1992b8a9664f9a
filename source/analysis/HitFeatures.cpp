#include "HitFeatures.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

int samplesFor(double sampleRate, double seconds) noexcept
{
    return (int) (sampleRate * seconds);
}

// Median of the first n values (sorted in place); 0 for none.
float medianOf(float* values, int n) noexcept
{
    if (n <= 0)
        return 0.0f;
    std::sort(values, values + n);
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}
} // namespace

float decayTime(const float* x, int n, float dropDb, double sampleRate) noexcept
{
    constexpr int maxWindows = 512;
    const int win = std::max(1, samplesFor(sampleRate, 0.005));
    int windows = n / win;
    if (windows < 3)
        return 0.0f;
    windows = std::min(windows, maxWindows);

    double level[maxWindows];
    for (int i = 0; i < windows; ++i)
    {
        double sum = 0.0;
        const float* w = x + (std::size_t) i * (std::size_t) win;
        for (int k = 0; k < win; ++k)
            sum += (double) w[k] * (double) w[k];
        level[i] = 10.0 * std::log10(std::max(1e-12, sum / win));
    }

    int g = 0;
    for (int i = 1; i < windows; ++i)
        if (level[i] > level[g])
            g = i;

    const double drop = dropDb;
    for (int i = g + 1; i < windows; ++i)
        if (level[g] - drop >= level[i])
            return (float) std::clamp((i - g) * 5.0, 20.0, 1500.0);

    // Never fell that far: extrapolate the average slope after the maximum.
    const double slope = (level[g] - level[windows - 1]) / std::max(1.0, 5.0 * windows - 5.0 * g - 5.0);
    if (slope > 0.02)
        return (float) std::clamp(drop / slope, 20.0, 1500.0);
    return 1500.0f;
}

float crestDb(const float* x, int n, double sampleRate) noexcept
{
    const int a = samplesFor(sampleRate, 0.02);
    if (n < a + 16)
        return 0.0f;

    const int attackEnd = std::min(n, samplesFor(sampleRate, 0.005));
    float peak = 0.0f;
    for (int k = 0; k < attackEnd; ++k)
        peak = std::max(peak, std::fabs(x[k]));

    const int end = std::min(samplesFor(sampleRate, 0.12), n);
    double meanSquare = 0.0;
    if (a < end)
    {
        double sum = 0.0;
        for (int k = a; k < end; ++k)
            sum += (double) x[k] * (double) x[k];
        meanSquare = sum / (end - a < 2 ? 1.0 : (double) (end - a));
    }
    return (float) (20.0 * std::log10((peak + 1e-9) / (std::sqrt(meanSquare) + 1e-9)));
}

int trackPitch(AnalysisFft& fft, const float* x, int n, int maxPoints,
               double minHz, double maxHz, double cutoffHz, double sampleRate) noexcept
{
    n = std::clamp(n, 0, AnalysisFft::hitCapacity);
    maxPoints = std::clamp(maxPoints, 0, AnalysisFft::maxPoints);
    float* filtered = fft.filtered.data();

    // Two low-pass sections in series (Q 0.54 and 1.31): a 4th-order
    // Butterworth-like response, so harmonics barely make crossings.
    const double fc = std::clamp(cutoffHz, 10.0, 0.45 * sampleRate);
    const double w = twoPi * fc / sampleRate;
    const double cosW = std::cos(w);
    const double sinW = std::sin(w);
    double b0[2], b1[2], a1[2], a2[2];
    const double qTerms[2] { 1.08, 2.62 };
    for (int s = 0; s < 2; ++s)
    {
        const double alpha = sinW / qTerms[s];
        const double a0 = 1.0 + alpha;
        b0[s] = (1.0 - cosW) / 2.0 / a0;
        b1[s] = (1.0 - cosW) / a0;
        a1[s] = -2.0 * cosW / a0;
        a2[s] = (1.0 - alpha) / a0;
    }

    double s1a = 0.0, s2a = 0.0, s1b = 0.0, s2b = 0.0;
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const double u = x[j];
        const double ya = b0[0] * u + s1a;
        s1a = b1[0] * u - a1[0] * ya + s2a;
        s2a = b0[0] * u - a2[0] * ya;
        const double v = (double) (float) ya;
        const double yb = b0[1] * v + s1b;
        s1b = b1[1] * v - a1[1] * yb + s2b;
        s2b = b0[1] * v - a2[1] * yb;
        filtered[j] = (float) yb;
        peak = std::max(peak, std::fabs(filtered[j]));
    }

    if (! ((double) peak >= 1e-6) || n < 2)
        return 0;

    // A swing below -3 % of the peak is needed between two counted crossings.
    const float threshold = -0.03f * peak;
    bool armed = false;
    double prevPos = -1.0;
    float cyclePeak = 0.0f;
    int count = 0;
    for (int j = 1; j < n && count < maxPoints; ++j)
    {
        cyclePeak = std::max(cyclePeak, std::fabs(filtered[j]));
        if (filtered[j] < threshold)
            armed = true;
        else if (! armed)
            continue;

        if (filtered[j - 1] < 0.0f && filtered[j] >= 0.0f)
        {
            const double before = filtered[j - 1];
            const double after = filtered[j];
            const double pos = (j - 1) + (-before) / (after - before);
            if (prevPos >= 0.0)
            {
                const double f = sampleRate / (pos - prevPos);
                if (f >= minHz && f <= maxHz)
                {
                    PitchPoint& p = fft.points[count++];
                    p.timeMs = (float) ((pos + prevPos) * 0.5 * 1000.0 / sampleRate);
                    p.frequencyHz = (float) f;
                    p.cyclePeak = cyclePeak;
                }
            }
            armed = false;
            prevPos = pos;
            cyclePeak = 0.0f;
        }
    }
    return count;
}

int formMonoHit(AnalysisFft& fft, const HitCapture& capture) noexcept
{
    if (capture.left == nullptr || capture.right == nullptr)
        return 0;
    const int onset = std::clamp(capture.onsetOffset, 0, std::max(0, capture.length));
    // At very high rates a capture can outgrow the work buffer: the analysed
    // part is then the first 65536 samples after the onset.
    const int len = std::min(capture.length - onset, AnalysisFft::hitCapacity);
    float* mono = fft.mono.data();
    for (int k = 0; k < len; ++k)
        mono[k] = (capture.left[onset + k] + capture.right[onset + k]) * 0.5f;
    return std::max(0, len);
}

CommonFeatures commonFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    CommonFeatures result;
    const int len = formMonoHit(fft, capture);
    if (len < samplesFor(sampleRate, 0.04))
        return result;

    const float* mono = fft.mono.data();
    fft.powerSpectrum(mono, std::min(samplesFor(sampleRate, 0.2), len));
    result.share30to90 = fft.bandShareDb(30.0, 90.0, sampleRate);
    result.share90to400 = fft.bandShareDb(90.0, 400.0, sampleRate);
    result.share400to2500 = fft.bandShareDb(400.0, 2500.0, sampleRate);
    result.share2500to8000 = fft.bandShareDb(2500.0, 8000.0, sampleRate);
    result.share8kTo16k = fft.bandShareDb(8000.0, 16000.0, sampleRate);
    result.crest = crestDb(mono, len, sampleRate);
    return result;
}

KickFeatures kickFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    KickFeatures result;
    const int len = formMonoHit(fft, capture);
    if (len < samplesFor(sampleRate, 0.04))
        return result;

    const float* mono = fft.mono.data();
    const float* filtered = fft.filtered.data();
    const int numPoints = trackPitch(fft, mono, len, AnalysisFft::maxPoints, 28.0, 130.0, 150.0, sampleRate);

    // Keep the periods that carry real energy, skipping the click of the attack.
    float maxPeak = 0.0f;
    for (int i = 0; i < numPoints; ++i)
        maxPeak = std::max(maxPeak, fft.points[i].cyclePeak);
    float keptTime[AnalysisFft::maxPoints];
    float keptFreq[AnalysisFft::maxPoints];
    int kept = 0;
    for (int i = 0; i < numPoints; ++i)
    {
        const PitchPoint& p = fft.points[i];
        if (p.cyclePeak >= 0.1f * maxPeak && p.timeMs >= 5.0f)
        {
            keptTime[kept] = p.timeMs;
            keptFreq[kept] = p.frequencyHz;
            ++kept;
        }
    }

    if (kept > 1)
    {
        result.pitched = true;
        float sorted[AnalysisFft::maxPoints];
        int late = 0;
        for (int i = 0; i < kept; ++i)
            if (keptTime[i] >= 40.0f)
                sorted[late++] = keptFreq[i];
        if (late >= 2)
        {
            result.pitchHz = medianOf(sorted, late);
        }
        else
        {
            std::copy(keptFreq, keptFreq + kept, sorted);
            result.pitchHz = medianOf(sorted, kept);
        }

        result.startPitchHz = keptFreq[0];

        for (int i = kept - 1; i >= 0; --i)
        {
            if (keptFreq[i] > 1.05f * result.pitchHz)
            {
                result.glideTimeMs = keptTime[i];
                break;
            }
        }

        for (int t = 0; t < KickFeatures::numPitchTimes; ++t)
        {
            const float target = KickFeatures::pitchTimesMs[t];
            float value = keptFreq[kept - 1];
            if (keptTime[0] >= target)
            {
                value = keptFreq[0];
            }
            else
            {
                for (int u = 1; u < kept; ++u)
                {
                    if (keptTime[u] >= target)
                    {
                        value = keptFreq[u - 1]
                              + (target - keptTime[u - 1]) / std::max(0.001f, keptTime[u] - keptTime[u - 1])
                                    * (keptFreq[u] - keptFreq[u - 1]);
                        break;
                    }
                }
            }
            result.pitchAt[t] = value;
        }
    }

    result.decayMs = decayTime(filtered, len, 30.0f, sampleRate);
    result.crest = crestDb(mono, len, sampleRate);

    const int polarityEnd = std::min(samplesFor(sampleRate, 0.04), len);
    int loudest = 0;
    for (int k = 1; k < polarityEnd; ++k)
        if (std::fabs(filtered[k]) > std::fabs(filtered[loudest]))
            loudest = k;
    result.polarity = (polarityEnd > 0 && filtered[loudest] < 0.0f) ? -1 : 1;

    fft.powerSpectrum(mono, std::min(samplesFor(sampleRate, 0.12), len));
    result.share30to60 = fft.bandShareDb(30.0, 60.0, sampleRate);
    result.share60to120 = fft.bandShareDb(60.0, 120.0, sampleRate);
    result.share200to400 = fft.bandShareDb(200.0, 400.0, sampleRate);
    result.share2kTo5k = fft.bandShareDb(2000.0, 5000.0, sampleRate);
    return result;
}

SnareFeatures snareFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    SnareFeatures result;
    const int len = formMonoHit(fft, capture);
    if (len < samplesFor(sampleRate, 0.04))
        return result;

    const float* mono = fft.mono.data();
    const double* power = fft.power.data();
    const int s = samplesFor(sampleRate, 0.003);
    const int e = samplesFor(sampleRate, 0.06);
    const double bw = sampleRate / AnalysisFft::size;
    constexpr int lastBin = AnalysisFft::numBins - 1;

    // Body: the strongest bin of 120..350 Hz in the 3..60 ms spectrum,
    // refined by a parabola through the log powers.
    fft.powerSpectrum(mono + s, std::min(e, len) - s);
    const int bodyLo = std::max(1, (int) (120.0 / bw));
    const int bodyHi = std::min(lastBin - 1, (int) (350.0 / bw));
    int o = bodyLo;
    for (int k = bodyLo + 1; k <= bodyHi; ++k)
        if (power[k] > power[o])
            o = k;
    if (o >= 2)
    {
        const double a = std::log(power[o - 1] + 1e-30);
        const double b = std::log(power[o] + 1e-30);
        const double c = std::log(power[o + 1] + 1e-30);
        const double d = a - 2.0 * b + c;
        double delta = std::fabs(d) > 1e-9 ? (a - c) * 0.5 / d : 0.0;
        delta = std::clamp(delta, -0.5, 0.5);
        result.bodyHz = (float) ((o + delta) * bw);
    }

    result.share150to250 = fft.bandShareDb(150.0, 250.0, sampleRate);
    result.share3kTo6k = fft.bandShareDb(3000.0, 6000.0, sampleRate);
    result.share5kTo12k = fft.bandShareDb(5000.0, 12000.0, sampleRate);

    // Ring: a local maximum of 300..1200 Hz in the 60..220 ms spectrum that
    // stands at least 12 dB above the median of its neighbourhood.
    const int r = std::min(samplesFor(sampleRate, 0.22), len) - e;
    if (r >= samplesFor(sampleRate, 0.04))
    {
        fft.powerSpectrum(mono + e, r);
        const int ringLo = std::max(1, (int) (300.0 / bw));
        const int ringHi = std::min(lastBin - 1, (int) (1200.0 / bw));
        float best = 0.0f;
        int bestBin = 0;
        float neighbours[128];
        for (int j = ringLo; j <= ringHi; ++j)
        {
            if (power[j - 1] > power[j] || power[j + 1] > power[j])
                continue;
            const int reach = std::max(6, (int) (0.115 * j));
            int count = 0;
            for (int k = j - reach; k <= j + reach && count < 128; ++k)
                if (k > 0 && k <= lastBin && std::abs(k - j) > 4)
                    neighbours[count++] = (float) power[k];
            const float med = medianOf(neighbours, count);
            const float prominence = (float) (10.0 * std::log10(std::max(1e-12, power[j] / std::max(1e-20, (double) med))));
            if (prominence > best)
            {
                best = prominence;
                bestBin = j;
            }
        }
        if (best >= 12.0f)
        {
            result.ringProminenceDb = best;
            result.ringHz = (float) (bestBin * bw);
        }
    }

    result.decayMs = decayTime(mono, len, 20.0f, sampleRate);
    result.crest = crestDb(mono, len, sampleRate);
    return result;
}
