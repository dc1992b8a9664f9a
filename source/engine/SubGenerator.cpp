#include "SubGenerator.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double pi = 3.14159265358979323846;

// Thresholds of the trigger in dB, compared as linear ratios (no logarithm
// per sample): t > -50 dB, u > 8 dB, u < 3 dB.
const double triggerFloor = std::pow(10.0, -50.0 / 20.0);
const double triggerRise = std::pow(10.0, 8.0 / 20.0);
const double rearmRise = std::pow(10.0, 3.0 / 20.0);

// sin in double for any phase the voices reach; error below 1e-11, far
// under the float the voice returns.
inline double voiceSin(double x)
{
    // The voices keep their phase within about -pi..2 pi.
    if (x > pi)
        x -= twoPi;
    if (!(x >= -pi && x <= pi))
        x -= twoPi * std::floor(x * (1.0 / twoPi) + 0.5);
    if (x > 0.5 * pi)
        x = pi - x;
    else if (x < -0.5 * pi)
        x = -pi - x;
    // Taylor series to x^15, evaluated in Estrin's form (short dependency
    // chains: this runs for every voice sample).
    const double y = x * x, y2 = y * y, y4 = y2 * y2;
    const double p01 = 1.0 - y * (1.0 / 6.0);
    const double p23 = 1.0 / 120.0 - y * (1.0 / 5040.0);
    const double p45 = 1.0 / 362880.0 - y * (1.0 / 39916800.0);
    const double p67 = 1.0 / 6227020800.0 - y * (1.0 / 1307674368000.0);
    const double p = (p01 + y2 * p23) + y4 * (p45 + y2 * p67);
    return x * p;
}

inline float onePoleCoef(double seconds, double sampleRate)
{
    return std::exp(-1.0f / static_cast<float>(seconds * sampleRate));
}

inline void designInputLowPass(StereoBiquad& a, StereoBiquad& b, double sampleRate, double cutoff)
{
    const double f = std::min(cutoff, 0.45 * sampleRate);
    a.setCoeffs(designBiquad(BiquadType::lowPass, sampleRate, f, 0.54, 0.0));
    b.setCoeffs(designBiquad(BiquadType::lowPass, sampleRate, f, 1.31, 0.0));
    a.clear();
    b.clear();
}

inline void countUp(int& counter)
{
    if (counter < SubGenerator::counterLimit)
        ++counter;
}

// Response of one section at z^-1 = e^(-j w).
std::complex<double> response(const BiquadCoeffs& c, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}
} // namespace

// ---------------------------------------------------------------------------

void SineVoice::prepare(double sampleRate)
{
    glide = onePoleCoef(0.002, sampleRate);
    radiansPerHz = twoPi / sampleRate;
    reset();
}

void SineVoice::reset()
{
    phase = 0.0;
    freq = freqTarget = 40.0f;
    amp = ampTarget = 0.0f;
}

float SineVoice::process()
{
    const float step = 1.0f - glide;
    freq += (freqTarget - freq) * step;
    amp += (ampTarget - amp) * step;
    if (amp < 1e-7f && ampTarget < 1e-7f)
    {
        amp = 0.0f;
        return 0.0f; // the phase stands still
    }
    phase += radiansPerHz * freq;
    if (phase > twoPi)
        phase -= twoPi * std::floor(phase / twoPi);
    return static_cast<float>(voiceSin(phase)) * amp;
}

// ---------------------------------------------------------------------------

void ZeroCrossPitch::prepare(double rate)
{
    sampleRate = rate;
    designInputLowPass(lp1, lp2, rate, 150.0);
    decay = onePoleCoef(0.25, rate);
    confidentSpan = static_cast<int>(0.06 * rate);
    reset();
}

void ZeroCrossPitch::reset()
{
    lp1.clear();
    lp2.clear();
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
    const float mag = std::fabs(e);
    peakEnv = std::max(peakEnv * decay, mag);
    cycleMax = std::max(cycleMax, mag);

    if (e < -std::max(1e-5f, 0.03f * peakEnv))
        armed = true;

    if (armed && prev < 0.0f && e >= 0.0f)
    {
        // An upward crossing after a real negative half-wave.
        const double p = static_cast<double>(sampleCount - 1) + static_cast<double>(-prev) / (static_cast<double>(e) - prev);
        if (lastCrossing >= 0.0)
        {
            const float f = static_cast<float>(sampleRate / (p - lastCrossing));
            if (f >= 28.0f && f <= 130.0f)
            {
                pitchHz = f;
                pitchAmp = cycleMax;
                recent[2] = recent[1];
                recent[1] = recent[0];
                recent[0] = f;
            }
            else
            {
                recent[0] = recent[1] = recent[2] = 0.0f;
            }
        }
        armed = false;
        cycleMax = 0.0f;
        sinceCrossing = 0;
        lastCrossing = p;
    }
    else
    {
        countUp(sinceCrossing);
    }
    ++sampleCount;
    prev = e;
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

// ---------------------------------------------------------------------------

void SubGenerator::prepare(double rate)
{
    sampleRate = rate;
    lookahead = std::max(1, static_cast<int>(std::lround(0.012 * rate)));
    ringLength = lookahead + 1;
    designInputLowPass(lp1, lp2, rate, 120.0);
    outputHighPass.setCoeffs(designBiquad(BiquadType::highPass, rate, 25.0, 0.707, 0.0));
    lowBand.assign(static_cast<size_t>(ringLength), 0.0f);
    lowPeak.assign(static_cast<size_t>(ringLength), 0.0f);
    window.assign(static_cast<size_t>(lookahead), 0.0f);
    lowPeakDecay = onePoleCoef(0.045, rate);
    fastAttack = onePoleCoef(0.0002, rate);
    fastRelease = onePoleCoef(0.006, rate);
    slowAttack = onePoleCoef(0.020, rate);
    slowRelease = onePoleCoef(0.040, rate);
    minSpacing = static_cast<int>(0.04 * rate);
    syncLead = static_cast<int>(0.0005 * rate);
    pitch.prepare(rate);
    for (auto& v : voices)
        v.prepare(rate);
    reset();
}

void SubGenerator::reset()
{
    lp1.clear();
    lp2.clear();
    outputHighPass.clear();
    std::fill(lowBand.begin(), lowBand.end(), 0.0f);
    std::fill(lowPeak.begin(), lowPeak.end(), 0.0f);
    std::fill(window.begin(), window.end(), 0.0f);
    writeIndex = 0;
    lowPeakEnv = 0.0f;
    fastEnv = slowEnv = 0.0f;
    armed = true;
    samplesSinceTrigger = counterLimit;
    countdown = -1;
    pitch.reset();
    for (auto& v : voices)
        v.reset();
    activeVoice = 0;
    running = false;
    currentHz = 0.0f;
    samplesSinceSync = counterLimit;
    curve.detectedHz = 0.0f;
}

void SubGenerator::setLevel(float subAmount)
{
    level = subAmount > 0.0f ? (subAmount < 1.0f ? subAmount : 1.0f) : 0.0f; // NaN gives 0
}

void SubGenerator::setPitchPoints(const float* timesMs, const float* freqsHz, int count)
{
    const int n = std::clamp(count, 0, PitchCurve::maxPoints);
    int accepted = 0;
    for (; accepted < n; ++accepted)
    {
        if (!std::isfinite(timesMs[accepted]) || !std::isfinite(freqsHz[accepted]))
            break;
        curve.timesMs[accepted] = timesMs[accepted];
        curve.freqsHz[accepted] = freqsHz[accepted];
    }
    curve.count = accepted;
}

void SubGenerator::setElapsed(int sinceTrigger, int sinceSync, int sinceCrossing)
{
    samplesSinceTrigger = std::max(0, sinceTrigger);
    samplesSinceSync = std::max(0, sinceSync);
    pitch.setSinceCrossing(std::max(0, sinceCrossing));
}

float SubGenerator::process(float x)
{
    if (!std::isfinite(x))
        x = 0.0f; // keeps the recursive filters clean

    const float low = lp2.processMono(lp1.processMono(x));

    pitch.push(x);
    if (pitch.isConfident() && pitch.isStable())
        curve.detectedHz = pitch.getPitchHz();

    lowPeakEnv = std::max(lowPeakEnv * lowPeakDecay, std::fabs(low));
    const int w = writeIndex;
    lowBand[static_cast<size_t>(w)] = low;
    lowPeak[static_cast<size_t>(w)] = lowPeakEnv;
    const int r = w + 1 == ringLength ? 0 : w + 1; // the sample the lookahead releases now

    const float a = std::fabs(x);
    fastEnv = a > fastEnv ? (1.0f - fastAttack) * a + fastAttack * fastEnv : (1.0f - fastRelease) * a + fastRelease * fastEnv;
    slowEnv = a > slowEnv ? (1.0f - slowAttack) * a + slowAttack * slowEnv : (1.0f - slowRelease) * a + slowRelease * slowEnv;

    // t = 20 log10(fast + 1e-9), u = t - 20 log10(slow + 1e-9), as ratios.
    const double fast = static_cast<double>(fastEnv) + 1e-9;
    const double slow = static_cast<double>(slowEnv) + 1e-9;
    countUp(samplesSinceTrigger);
    if (fast < slow * rearmRise)
        armed = true;
    if (armed && fast > triggerFloor && fast > slow * triggerRise && samplesSinceTrigger > minSpacing)
    {
        samplesSinceTrigger = 0;
        armed = false;
        countdown = std::max(0, lookahead - syncLead);
        ++triggers;
    }

    if (countdown == 0)
        sync(r);
    if (countdown >= 0)
        --countdown;

    float out;
    if (running && level > 0.0f)
    {
        voiceControl(r);
        out = outputHighPass.processMono(voices[1].process() + voices[0].process());
        countUp(samplesSinceSync);
    }
    else
    {
        out = outputHighPass.processMono(0.0f);
    }

    writeIndex = r;
    return out;
}

void SubGenerator::sync(int r)
{
    ++syncs;
    const float f = curve.count < 1 ? curve.detectedHz : curve.freqsHz[0];
    if (!(f > 0.0f) || !std::isfinite(f))
    {
        running = false;
        return;
    }

    // The next 12 ms of the hit as the output will play them, oldest first.
    for (int i = 0; i < lookahead; ++i)
    {
        const int k = r + i < ringLength ? r + i : r + i - ringLength;
        window[static_cast<size_t>(i)] = lowBand[static_cast<size_t>(k)];
    }

    const double w0 = twoPi * f / sampleRate;
    // The input low-pass delays the fundamental by -theta.
    const double theta = std::arg(response(lp1.getCoeffs(), w0) * response(lp2.getCoeffs(), w0));

    // cos(w0 i) and sin(w0 i) by rotation (drift below 1e-12 over the
    // window): the sync must stay cheap, it lands inside one host block and
    // the window is 4608 samples long at 384 kHz.
    const double rc = std::cos(w0), rs = std::sin(w0);
    double zc = 1.0, zs = 0.0;
    double c = 0.0, s = 0.0;
    for (int i = 0; i < lookahead; ++i)
    {
        const double v = window[static_cast<size_t>(i)];
        c += v * zc;
        s += v * zs;
        const double nc = zc * rc - zs * rs;
        zs = zc * rs + zs * rc;
        zc = nc;
    }
    const double phi = std::atan2(c, s); // sin(w0 i + phi) fits the window best

    voices[activeVoice].ampTarget = 0.0f; // fades out in 2 ms
    activeVoice = 1 - activeVoice;
    SineVoice& v = voices[activeVoice];
    v.phase = phi - theta;
    v.amp = v.ampTarget = 0.0f;
    v.freq = v.freqTarget = std::clamp(f, 20.0f, 200.0f);

    samplesSinceSync = 0;
    currentHz = f;
    running = true;
}

float SubGenerator::curveFrequency(double ms) const
{
    const int n = curve.count;
    if (n <= 0)
        return 0.0f;
    if (ms <= curve.timesMs[0])
        return curve.freqsHz[0];
    for (int i = 1; i < n; ++i)
        if (curve.timesMs[i] >= ms)
        {
            const double t0 = curve.timesMs[i - 1];
            const double dt = std::max(0.001, static_cast<double>(curve.timesMs[i]) - t0);
            const double f0 = curve.freqsHz[i - 1];
            return static_cast<float>(f0 + (curve.freqsHz[i] - f0) * (ms - t0) / dt);
        }
    return curve.freqsHz[n - 1];
}

void SubGenerator::voiceControl(int r)
{
    const double ms = samplesSinceSync * 1000.0 / sampleRate;
    const float F = curveFrequency(ms);
    const bool haveCurve = curve.count > 0;

    float chosen;
    if (haveCurve && ms < 30.0)
        chosen = F;
    else if (pitch.isConfident() && pitch.isStable()
             && (!haveCurve || std::fabs(pitch.getPitchHz() - F) < 0.25f * F))
        chosen = pitch.getPitchHz();
    else
        chosen = haveCurve ? F : currentHz;

    SineVoice& v = voices[activeVoice];
    if (chosen > 0.0f)
    {
        currentHz = chosen;
        v.freqTarget = std::clamp(chosen, 20.0f, 200.0f);
    }

    const float e = lowPeak[static_cast<size_t>(r)];
    v.ampTarget = currentHz > 0.0f && e > 0.003f ? std::min(1.0f, e) * level : 0.0f;
}
