#include "SubGenerator.h"
#include "LoudnessSimd.h"
#include "SampleCounter.h"
#include "SubGeneratorDesign.h"
#include "VoiceSine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

using voiceSine::twoPi;
using voiceSine::voiceSin2;

namespace
{
// Thresholds of the trigger in dB, compared as linear ratios (no logarithm
// per sample): t > -50 dB, u > 8 dB, u < 3 dB.
const double triggerFloor = std::pow(10.0, -50.0 / 20.0);
const double triggerRise = std::pow(10.0, 8.0 / 20.0);
const double rearmRise = std::pow(10.0, 3.0 / 20.0);

// Response of one section at z^-1 = e^(-j w).
std::complex<double> response(const BiquadCoeffs& c, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}
} // namespace

void SubGenerator::prepare(double rate)
{
    sampleRate = rate;
    lookahead = std::max(1, static_cast<int>(std::lround(0.012 * rate)));
    ringLength = lookahead + runLength + 1;
    for (int section = 0; section < 2; ++section)
        lowPass[section] = inputLowPass(rate, 120.0, section);
    lowPasses.setCoeffs(0, lowPass[0], lowPass[1]);
    lowPasses.setCoeffs(1, inputLowPass(rate, 150.0, 0), inputLowPass(rate, 150.0, 1));
    outputHighPass.coeffs = designBiquad(BiquadType::highPass, rate, 25.0, 0.707, 0.0);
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
    lowPasses.reset();
    outputHighPass.z1 = outputHighPass.z2 = 0.0;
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

void SubGenerator::redesign(float subAmount)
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
    ++curveInstalls;
}

void SubGenerator::setElapsed(int sinceTrigger, int sinceSync, int sinceCrossing)
{
    samplesSinceTrigger = std::max(0, sinceTrigger);
    samplesSinceSync = std::max(0, sinceSync);
    pitch.setSinceCrossing(std::max(0, sinceCrossing));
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

// The trigger's state in locals for a run, so it stays in registers; the
// loop that drives it is the input filters' own.
struct SubGenerator::TriggerRun
{
    explicit TriggerRun(SubGenerator& g)
        : gen(g)
        , fastE(g.fastEnv)
        , slowE(g.slowEnv)
        , fastAttack(g.fastAttack)
        , fastRelease(g.fastRelease)
        , slowAttack(g.slowAttack)
        , slowRelease(g.slowRelease)
        , fastUp(1.0f - g.fastAttack)
        , fastDown(1.0f - g.fastRelease)
        , slowUp(1.0f - g.slowAttack)
        , slowDown(1.0f - g.slowRelease)
        , rearmed(g.armed)
        , sinceTrigger(g.samplesSinceTrigger)
        , toSync(g.countdown)
        , minSpacing(g.minSpacing)
        , syncDelay(std::max(0, g.lookahead - g.syncLead))
    {
    }

    // One input sample; true when a voice is due to sync at this sample.
    ZUK_ALWAYS_INLINE bool step(float x)
    {
        const float a = std::fabs(x);
        fastE = a > fastE ? fastUp * a + fastAttack * fastE : fastDown * a + fastRelease * fastE;
        slowE = a > slowE ? slowUp * a + slowAttack * slowE : slowDown * a + slowRelease * slowE;

        // t = 20 log10(fast + 1e-9), u = t - 20 log10(slow + 1e-9), as ratios.
        const double fast = static_cast<double>(fastE) + 1e-9;
        const double slow = static_cast<double>(slowE) + 1e-9;
        countUp(sinceTrigger);
        rearmed |= fast < slow * rearmRise;
        if (rearmed && fast > triggerFloor && fast > slow * triggerRise && sinceTrigger > minSpacing)
        {
            sinceTrigger = 0;
            rearmed = false;
            toSync = syncDelay;
            ++fired;
        }
        const bool due = toSync == 0;
        if (toSync >= 0)
            --toSync;
        return due;
    }

    void end()
    {
        gen.fastEnv = fastE;
        gen.slowEnv = slowE;
        gen.armed = rearmed;
        gen.samplesSinceTrigger = sinceTrigger;
        gen.countdown = toSync;
        gen.triggers += fired;
    }

    SubGenerator& gen;
    float fastE, slowE;
    const float fastAttack, fastRelease, slowAttack, slowRelease;
    const float fastUp, fastDown, slowUp, slowDown;
    bool rearmed;
    int sinceTrigger, toSync;
    const int minSpacing, syncDelay;
    std::uint64_t fired = 0;
};

void SubGenerator::process(const float* in, float* out, int n)
{
    for (int done = 0; done < n;)
    {
        const int m = std::min(n - done, runLength);
        processRun(in + done, out + done, m);
        done += m;
    }
}

void SubGenerator::processRun(const float* in, float* out, int n)
{
    // Pass by pass, each keeping its part of the state in registers over
    // the run: the filters with the trigger (their recursions overlap in one
    // loop), the pitch detector and the rings depend on the input alone; the
    // voices run between the syncs the trigger marks, and their sines and
    // the output filter come last.
    float xs[runLength] = {}, lows[runLength], bands[runLength], live[runLength], delayedPeak[runLength];
    for (int i = 0; i < n; ++i)
        xs[i] = std::isfinite(in[i]) ? in[i] : 0.0f; // keeps the recursive filters clean
    int syncAt[runLength];
    int syncCount = 0;
    TriggerRun onsets(*this);
    lowPasses.process(xs, lows, bands, n,
                      [&](int i, float x) ZUK_ALWAYS_INLINE_LAMBDA
                      {
                          if (onsets.step(x))
                              syncAt[syncCount++] = i;
                      });
    onsets.end();
    const int lastLive = pitch.track(bands, live, n);

    // The ring holds a run beyond the lookahead, so a sync anywhere in this
    // run still finds its whole window after the run has been written.
    float* const ringBand = lowBand.data();
    float* const ringPeak = lowPeak.data();
    const int first = writeIndex;
    float peakEnv = lowPeakEnv;
    const float peakDecay = lowPeakDecay;
    // r trails w by the lookahead: the level the lookahead releases now.
    int r = first - lookahead;
    r = r < 0 ? r + ringLength : r;
    for (int i = 0, w = first; i < n; ++i)
    {
        peakEnv = std::max(peakEnv * peakDecay, std::fabs(lows[i]));
        ringBand[w] = lows[i];
        ringPeak[w] = peakEnv;
        delayedPeak[i] = ringPeak[r];
        w = w + 1 == ringLength ? 0 : w + 1;
        r = r + 1 == ringLength ? 0 : r + 1;
    }
    lowPeakEnv = peakEnv;
    writeIndex = (first + n) % ringLength;

    VoiceRun run;
    int start = 0;
    for (int k = 0; k < syncCount; ++k)
    {
        const int at = syncAt[k];
        runVoices(start, at, live, delayedPeak, run);
        // The detected pitch as it stands at the sync sample.
        for (int j = at; j >= 0; --j)
            if (live[j] > 0.0f)
            {
                curve.detectedHz = live[j];
                break;
            }
        const int oldest = first + at - lookahead;
        sync(oldest < 0 ? oldest + ringLength : oldest % ringLength);
        start = at;
    }
    runVoices(start, n, live, delayedPeak, run);
    if (lastLive >= 0)
        curve.detectedHz = live[lastLive];

    renderVoices(run, out, n);
}

void SubGenerator::runVoices(int start, int end, const float* live, const float* delayedPeak, VoiceRun& run)
{
    double(&phases)[2][runLength] = run.phases;
    float(&amps)[2][runLength] = run.amps;
    bool(&sounding)[2] = run.sounding;
    if (!running || !(level > 0.0f))
    {
        // A stopped generator: the voices stand still and the sines are +0.
        for (int k = 0; k < 2; ++k)
        {
            std::fill(phases[k] + start, phases[k] + end, 0.0);
            std::fill(amps[k] + start, amps[k] + end, 0.0f);
        }
        return;
    }

    // Loop invariants in locals: the stores below could alias the members.
    const int active = activeVoice;
    const int points = curve.count;
    const float gain = level;
    float hz = currentHz;
    int sinceSync = samplesSinceSync;
    float freqTarget = voices[active].freqTarget;
    float ampTarget = voices[active].ampTarget;

    SineVoice v0 = voices[0], v1 = voices[1];
    bool sounding0 = false, sounding1 = false;
    // Only the active voice's targets move.
    const bool idle0 = active != 0 && v0.isIdle();
    const bool idle1 = active != 1 && v1.isIdle();

    for (int i = start; i < end; ++i)
    {
        // The active voice follows the chosen pitch and the released level.
        const float livePitch = live[i];
        float chosen;
        if (points > 0)
        {
            const double ms = sinceSync * 1000.0 / sampleRate;
            const float F = curveFrequency(ms);
            // The live pitch may take over after 30 ms when it agrees with the curve.
            chosen = ms >= 30.0 && livePitch > 0.0f && std::fabs(livePitch - F) < 0.25f * F ? livePitch : F;
        }
        else
        {
            chosen = livePitch > 0.0f ? livePitch : hz;
        }
        if (chosen > 0.0f)
        {
            hz = chosen;
            freqTarget = std::clamp(chosen, 20.0f, 200.0f);
        }
        const float e = delayedPeak[i];
        ampTarget = hz > 0.0f && e > 0.003f ? std::min(1.0f, e) * gain : 0.0f;

        if (active == 0)
        {
            v0.freqTarget = freqTarget;
            v0.ampTarget = ampTarget;
        }
        else
        {
            v1.freqTarget = freqTarget;
            v1.ampTarget = ampTarget;
        }
        // A silent voice gives sin(0) x 0 = +0, as its process() would.
        const bool on0 = !idle0 && v0.advance();
        const bool on1 = !idle1 && v1.advance();
        phases[0][i] = on0 ? v0.phase : 0.0;
        amps[0][i] = on0 ? v0.amp : 0.0f;
        phases[1][i] = on1 ? v1.phase : 0.0;
        amps[1][i] = on1 ? v1.amp : 0.0f;
        sounding0 |= on0;
        sounding1 |= on1;
        countUp(sinceSync);
    }

    voices[0] = v0;
    voices[1] = v1;
    sounding[0] = sounding[0] || sounding0;
    sounding[1] = sounding[1] || sounding1;
    currentHz = hz;
    samplesSinceSync = sinceSync;
}

void SubGenerator::renderVoices(VoiceRun& run, float* out, int n)
{
    if (!run.sounding[0] && !run.sounding[1] && outputHighPass.isAtRest())
    {
        std::fill(out, out + n, 0.0f); // silence, long rung out (or the sub is off)
        return;
    }
    // An odd run (shorter than the even runLength) gets a silent pad sample.
    if (n % 2 != 0)
        for (int k = 0; k < 2; ++k)
        {
            run.phases[k][n] = 0.0;
            run.amps[k][n] = 0.0f;
        }
    for (int i = 0; i < n; i += 2)
    {
        float sum[2];
        // A voice silent over the whole run adds +0 without its sines.
        loudness::FloatPair voice[2] = { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
        for (int k = 0; k < 2; ++k)
            if (run.sounding[k])
            {
                const loudness::FloatPair amp { run.amps[k][i], run.amps[k][i + 1] };
                voice[k] = loudness::narrow(voiceSin2(loudness::loadPair(run.phases[k] + i))) * amp;
            }
        const loudness::FloatPair both = voice[1] + voice[0];
        sum[0] = both[0];
        sum[1] = both[1];
        out[i] = outputHighPass.process(sum[0]);
        if (i + 1 < n)
            out[i + 1] = outputHighPass.process(sum[1]);
    }
}

void SubGenerator::sync(int oldest)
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
        const int k = oldest + i < ringLength ? oldest + i : oldest + i - ringLength;
        window[static_cast<size_t>(i)] = lowBand[static_cast<size_t>(k)];
    }

    const double w0 = twoPi * f / sampleRate;
    // The input low-pass delays the fundamental by -theta.
    const double theta = std::arg(response(lowPass[0], w0) * response(lowPass[1], w0));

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

namespace
{
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

bool SubGenerator::isAtRest()
{
    if (countdown >= 0 || !lowPasses.isAtRest() || !outputHighPass.isAtRest() || !pitch.isAtRest())
        return false;

    // The onset trigger: one step of silence moves nothing and cannot fire.
    TriggerRun onsets(*this);
    onsets.step(0.0f);
    if (onsets.fired != 0 || !sameBits(onsets.fastE, fastEnv) || !sameBits(onsets.slowE, slowEnv)
        || onsets.rearmed != armed)
        return false;

    if (!sameBits(std::max(lowPeakEnv * lowPeakDecay, 0.0f), lowPeakEnv) || lowPeakEnv > 0.003f)
        return false;
    // The rings: a silent low band and peaks too small to sound a voice, so
    // the position they are read from no longer matters.
    for (int i = 0; i < ringLength; ++i)
        if (!sameBits(lowBand[static_cast<size_t>(i)], 0.0f) || lowPeak[static_cast<size_t>(i)] > 0.003f)
            return false;

    if (!running || !(level > 0.0f))
        return true;
    // A running generator: past its pitch curve (the chosen pitch then
    // holds), with one more step of the voices moving nothing.
    if (curve.count > 0 && !(samplesSinceSync * 1000.0 / sampleRate > curve.timesMs[curve.count - 1]))
        return false;
    if (!voices[0].isIdle() || !voices[1].isIdle())
        return false;
    const SineVoice before[2] = { voices[0], voices[1] };
    const float hzBefore = currentHz;
    const int sinceSyncBefore = samplesSinceSync;
    VoiceRun run;
    const float silence[1] = { 0.0f };
    runVoices(0, 1, silence, silence, run);
    bool still = sameBits(currentHz, hzBefore) && !run.sounding[0] && !run.sounding[1];
    for (int k = 0; k < 2; ++k)
        still = still && sameBits(voices[k].freq, before[k].freq)
            && sameBits(voices[k].freqTarget, before[k].freqTarget) && sameBits(voices[k].amp, before[k].amp)
            && sameBits(voices[k].ampTarget, before[k].ampTarget) && voices[k].phase == before[k].phase;
    voices[0] = before[0];
    voices[1] = before[1];
    currentHz = hzBefore;
    samplesSinceSync = sinceSyncBefore;
    return still;
}

void SubGenerator::skipSilence(int n)
{
    const auto advance = [n](int& counter)
    {
        if (counter < counterLimit)
            counter = std::min(counterLimit, counter + n);
    };
    advance(samplesSinceTrigger);
    if (running && level > 0.0f)
        advance(samplesSinceSync);
    pitch.skipSilence(n);
    writeIndex = (writeIndex + n) % ringLength;
}

void SubGenerator::flushTiny()
{
    lowPasses.flushTiny();
    outputHighPass.flushTiny();
    pitch.flushTiny();
    // Below 0.003 the low-band peak can never sound a voice (that takes a
    // delayed peak above 0.003, and only a larger new sample lifts it), so
    // clearing it changes no sample.
    if (lowPeakEnv < 0.003f)
        lowPeakEnv = 0.0f;
}
