#include "DrumEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

static_assert(LevelMatch::maxChunk == controlBlockSize, "the monitor moves at the control blocks");

namespace
{
// Host samples beyond +80 dBFS are clamped and non-finite ones become
// silence, so nothing downstream can overflow into inf or NaN and stick
// in a recursive filter.
constexpr float maxInputMagnitude = 1.0e4f;

float sanitise(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -maxInputMagnitude, maxInputMagnitude);
}

float dbToGain(float db) { return std::pow(10.0f, std::clamp(db, -200.0f, 120.0f) / 20.0f); }

// Samples for a section's slowest pole to decay by e.
double ringSamples(const BiquadCoeffs& c)
{
    const double disc = c.a1 * c.a1 - 4.0 * c.a2;
    const double radius = disc < 0.0 ? std::sqrt(c.a2) : 0.5 * (std::fabs(c.a1) + std::sqrt(disc));
    return radius > 0.0 && radius < 1.0 ? -1.0 / std::log(radius) : 0.0;
}

// The longest ring any settings allow, from the input falling silent until
// it is 120 dB below the level it rang at, in seconds. Near their poles the
// chain's filters act on a tone's envelope as one-pole smoothers with their
// slowest pole's time constant; a stage driven to its steady state and left
// decays as the chance that a sum of exponential waits with those means is
// still running (a triple pole: e^-s (1 + s + s^2 / 2)). That survival is
// stepped here on a 1 ms grid. The worst settings: three user bells at 20 Hz,
// Q 10, +15 dB share one pole (0.38 s), behind every other slow section the
// designs allow in series: the 48 dB/oct high-pass and the 1 kHz low-pass
// at their ends, the tone bank's 20 Hz low cut and a 20 Hz, Q 1, +15 dB
// peak above any the mappers make, the side high-pass at 20 Hz, the drive's
// DC blocker, and the sub voice (input low-pass, 45 ms level release, 2 ms
// glide, 25 Hz output high-pass), which can keep playing into the EQ after
// the input stops. Compressors, the shaper and the limiter only scale a
// signal.
double worstRingSeconds(double rate)
{
    const double msPerSample = 1000.0 / rate;
    std::vector<double> tausMs;
    const auto add = [&](const BiquadCoeffs& c) { tausMs.push_back(ringSamples(c) * msPerSample); };
    for (int bell = 0; bell < 3; ++bell)
        add(designBiquad(BiquadType::peaking, rate, 20.0, 10.0, 15.0));
    for (double q : { 0.5097956, 0.6013449, 0.8999762, 2.5629154 })
    {
        add(designBiquad(BiquadType::highPass, rate, 20.0, q, 0.0));
        add(designBiquad(BiquadType::lowPass, rate, 1000.0, q, 0.0));
    }
    add(designBiquad(BiquadType::highPass, rate, 20.0, 0.7, 0.0));
    add(designBiquad(BiquadType::peaking, rate, 20.0, 1.0, 15.0));
    add(designBiquad(BiquadType::highPass, rate, 20.0, 1.3066, 0.0));
    tausMs.push_back(1000.0 / 50.265484); // the DC blocker, exp(-50.27 / rate) per sample
    add(designBiquad(BiquadType::lowPass, rate, 120.0, 0.54, 0.0));
    add(designBiquad(BiquadType::lowPass, rate, 120.0, 1.31, 0.0));
    tausMs.push_back(45.0);
    tausMs.push_back(2.0);
    add(designBiquad(BiquadType::highPass, rate, 25.0, 0.707, 0.0));

    // Every stage at its steady state (1) when the input stops; each then
    // follows the one before it.
    std::vector<double> level(tausMs.size(), 1.0);
    std::vector<double> keep(tausMs.size());
    for (size_t i = 0; i < tausMs.size(); ++i)
        keep[i] = tausMs[i] > 0.0 ? std::exp(-1.0 / tausMs[i]) : 0.0;
    int ms = 0;
    while (level.back() > 1.0e-6 && ms < 600000)
    {
        double in = 0.0;
        for (size_t i = 0; i < level.size(); ++i)
        {
            level[i] = in + (level[i] - in) * keep[i];
            in = level[i];
        }
        ++ms;
    }
    return ms / 1000.0;
}

int lroundAtLeastOne(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

// Every smoothed field, in record order: f(current field, target field).
template <typename F>
void forEachGlideField(EngineSettings& c, const EngineSettings& t, F&& f)
{
    f(c.trimDb, t.trimDb);
    for (int i = 0; i < 6; ++i)
    {
        f(c.toneFilters[i].freqHz, t.toneFilters[i].freqHz);
        f(c.toneFilters[i].q, t.toneFilters[i].q);
        f(c.toneFilters[i].gainDb, t.toneFilters[i].gainDb);
    }
    f(c.transientAttack, t.transientAttack);
    f(c.transientSustain, t.transientSustain);
    f(c.transientMaxBoostDb, t.transientMaxBoostDb);
    f(c.transientMaxCutDb, t.transientMaxCutDb);

    auto comp = [&f](CompressorSettings& cc, const CompressorSettings& tc)
    {
        f(cc.thresholdDb, tc.thresholdDb);
        f(cc.ratio, tc.ratio);
        f(cc.attackMs, tc.attackMs);
        f(cc.releaseMs, tc.releaseMs);
        f(cc.kneeDb, tc.kneeDb);
        f(cc.makeupDb, tc.makeupDb);
    };
    comp(c.comp1, t.comp1);
    f(c.subAmount, t.subAmount);
    comp(c.comp2, t.comp2);
    f(c.parallelAmount, t.parallelAmount);

    f(c.width, t.width);
    f(c.midGainDb, t.midGainDb);
    f(c.sideGainDb, t.sideGainDb);
    f(c.sideHighPassHz, t.sideHighPassHz);

    f(c.eq.hpHz, t.eq.hpHz);
    f(c.eq.lpHz, t.eq.lpHz);
    for (int n = 0; n < 3; ++n)
    {
        f(c.eq.bellHz[n], t.eq.bellHz[n]);
        f(c.eq.bellGainDb[n], t.eq.bellGainDb[n]);
        f(c.eq.bellQ[n], t.eq.bellQ[n]);
    }

    f(c.driveDb, t.driveDb);
    f(c.driveBias, t.driveBias);
    f(c.driveMix, t.driveMix);
    f(c.clipDb, t.clipDb);
    f(c.clipGainDb, t.clipGainDb);
    f(c.ceilingDb, t.ceilingDb);
    f(c.limiterReleaseMs, t.limiterReleaseMs);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every field of the two records holds the same bits.
bool sameSettings(const EngineSettings& a, const EngineSettings& b)
{
    EngineSettings fields = a;
    bool same = true;
    forEachGlideField(fields, b, [&same](float& x, float y) { same = same && sameBits(x, y); });
    return same && sameBits(a.comp1.rmsMs, b.comp1.rmsMs) && sameBits(a.comp2.rmsMs, b.comp2.rmsMs)
        && sameBits(a.mix, b.mix) && a.comp1On == b.comp1On && a.comp2On == b.comp2On && a.widthOn == b.widthOn
        && a.clipType == b.clipType && a.eq.hpSlope == b.eq.hpSlope && a.eq.lpSlope == b.eq.lpSlope;
}

// Takes a copied value unless it is not a number; says whether it changed.
bool takeFinite(float& dst, float src)
{
    if (!std::isfinite(src) || dst == src)
        return false;
    dst = src;
    return true;
}

bool takeFinite(CompressorSettings& dst, const CompressorSettings& src)
{
    bool changed = takeFinite(dst.thresholdDb, src.thresholdDb);
    changed |= takeFinite(dst.ratio, src.ratio);
    changed |= takeFinite(dst.attackMs, src.attackMs);
    changed |= takeFinite(dst.releaseMs, src.releaseMs);
    changed |= takeFinite(dst.kneeDb, src.kneeDb);
    changed |= takeFinite(dst.makeupDb, src.makeupDb);
    changed |= takeFinite(dst.rmsMs, src.rmsMs);
    return changed;
}

// The values a switched-off stage settles at: compressor 1 at ratio 1
// without makeup, no parallel share, the width stage neutral.
void neutraliseSwitchedOff(EngineSettings& s)
{
    if (!s.comp1On)
    {
        s.comp1.ratio = 1.0f;
        s.comp1.makeupDb = 0.0f;
    }
    if (!s.comp2On)
        s.parallelAmount = 0.0f;
    if (!s.widthOn)
    {
        s.width = 1.0f;
        s.midGainDb = 0.0f;
        s.sideGainDb = 0.0f;
        s.sideHighPassHz = 0.0f;
    }
}

template <typename T>
bool copyValue(T& dst, const T& src)
{
    if (dst == src)
        return false;
    dst = src;
    return true;
}

// What a control block glides towards: the target, with a switched-off
// stage gliding to neutral and its other settings frozen.
EngineSettings glideTarget(const EngineSettings& target, const EngineSettings& current)
{
    EngineSettings w = target;
    if (!w.comp1On)
        w.comp1 = current.comp1;
    if (!w.comp2On)
        w.comp2 = current.comp2;
    neutraliseSwitchedOff(w);
    return w;
}

// The EQ's outer filters sweep in from 15 Hz / 22 kHz and sweep out
// there before they disappear, so switching never clicks.
struct EqOuterSweeps
{
    bool hpSwitchingOff = false;
    bool lpSwitchingOff = false;
};

// Before the glide: a filter switching on starts at its far end, one
// switching off glides there.
EqOuterSweeps startEqOuterSweeps(EqSettings& current, EqSettings& w)
{
    EqOuterSweeps sweeps;
    if (current.hpHz <= 0.0f && w.hpHz > 0.0f)
        current.hpHz = 15.0f;
    if (current.lpHz <= 0.0f && w.lpHz > 0.0f)
        current.lpHz = 22000.0f;
    if (w.hpHz <= 0.0f && current.hpHz > 0.0f)
    {
        w.hpHz = 15.0f;
        sweeps.hpSwitchingOff = true;
    }
    if (w.lpHz <= 0.0f && current.lpHz > 0.0f)
    {
        w.lpHz = 22000.0f;
        sweeps.lpSwitchingOff = true;
    }
    return sweeps;
}

// After the glide: a filter switching off disappears once it is near its
// far end. Says whether one did.
bool finishEqOuterSweeps(EqSettings& current, EqOuterSweeps sweeps)
{
    bool changed = false;
    if (sweeps.hpSwitchingOff && current.hpHz < 16.0f)
    {
        current.hpHz = 0.0f;
        changed = true;
    }
    if (sweeps.lpSwitchingOff && current.lpHz > 21000.0f)
    {
        current.lpHz = 0.0f;
        changed = true;
    }
    return changed;
}

// Every sample +0 (not -0: that would take the chain other ways).
bool isSilent(const float* left, const float* right, int count)
{
    std::uint32_t any = 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        any |= l | r;
    }
    return any == 0;
}

void sanitiseRun(float* left, float* right, int count)
{
    for (int i = 0; i < count; ++i)
    {
        left[i] = sanitise(left[i]);
        right[i] = sanitise(right[i]);
    }
}

// The trim gain ramp over the run: the trimmed signal into the channels,
// the dry copies and the mono sum for the sub, and the block's peak.
// The ramp and the peak run in locals: the stores to the buffers could
// otherwise alias them.
void applyTrim(float* left, float* right, float* dryL, float* dryR, float* mono, int count, float& trimGain,
               float trimGainStep, float& blockPeak)
{
    float trim = trimGain;
    float peak = blockPeak;
    for (int i = 0; i < count; ++i)
    {
        trim += trimGainStep;

        const float xL = left[i];
        const float xR = right[i];
        const float yL = trim * xL;
        const float yR = trim * xR;
        peak = std::max(peak, std::max(std::fabs(yL), std::fabs(yR)));
        left[i] = dryL[i] = yL;
        right[i] = dryR[i] = yR;
        mono[i] = (yL + yR) * 0.5f;
    }
    trimGain = trim;
    blockPeak = peak;
}

void addSub(float* left, float* right, const float* subs, int count)
{
    for (int i = 0; i < count; ++i)
    {
        left[i] = subs[i] + left[i];
        right[i] = subs[i] + right[i];
    }
}

// The dry/wet mix at a mix that holds over the run.
void mixSettled(float* left, float* right, const float* dryL, const float* dryR, int count, float mix)
{
    for (int i = 0; i < count; ++i)
    {
        left[i] = dryL[i] + (left[i] - dryL[i]) * mix;
        right[i] = dryR[i] + (right[i] - dryR[i]) * mix;
    }
}

// The dry/wet mix while the smoother moves from `mix` towards `target`;
// returns where it got to.
float mixGliding(float* left, float* right, const float* dryL, const float* dryR, int count, float mix, float target,
                 float coef)
{
    for (int i = 0; i < count; ++i)
    {
        float next = mix + (target - mix) * coef;
        // At high rates the step near the target falls under half a
        // float step before the snap distance is reached: move by one
        // float step instead, so the glide always arrives.
        if (next == mix)
            next = std::nextafter(mix, target);
        mix = std::fabs(target - next) < 1.0e-4f ? target : next;
        if (mix < 1.0f)
        {
            left[i] = dryL[i] + (left[i] - dryL[i]) * mix;
            right[i] = dryR[i] + (right[i] - dryR[i]) * mix;
        }
    }
    return mix;
}

// The dry/wet mix with its 20 ms smoother, from `mix` towards `target`;
// returns the mix reached.
float mixWithDry(float* left, float* right, const float* dryL, const float* dryR, int count, float mix, float target,
                 float coef)
{
    if (mix == target)
    {
        // Settled: the smoother's step is exactly 0, so the mix holds for
        // the whole chunk (and at 1 the wet signal passes as it is).
        if (mix < 1.0f)
            mixSettled(left, right, dryL, dryR, count, mix);
        return mix;
    }
    return mixGliding(left, right, dryL, dryR, count, mix, target, coef);
}
} // namespace

DrumEngine::DrumEngine()
{
    // Stage constants at their 48 kHz values until the first prepare.
    glideCoef = controlGlideCoefficient(sampleRate);
    mixCoef = 1.0f - std::exp(-1.0f / (0.02f * sampleRateF));
    transient.prepare(sampleRate);
    comp1.prepare(sampleRate);
    comp2.prepare(sampleRate);
    ringTail = worstRingSeconds(sampleRate) + latencySamples() / sampleRate;
}

void DrumEngine::prepare(double newSampleRate)
{
    // The first blocks after prepare would otherwise pay for the code and
    // the data they meet for the first time (page faults, cold caches, a
    // deadline missed at the start of playback): a few control blocks of
    // silence run the whole chain once, and the reset that follows leaves
    // the engine exactly as one reset alone does.
    resetForRate(newSampleRate);
    hitAnalyser.touchWorkAreas();
    float left[4 * controlBlockSize] = {}, right[4 * controlBlockSize] = {};
    process(left, right, 4 * controlBlockSize);
    resetForRate(newSampleRate);
}

void DrumEngine::resetForRate(double newSampleRate)
{
    if (!std::isfinite(newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;
    sampleRate = std::clamp(newSampleRate, 1000.0, 1536000.0);
    sampleRateF = static_cast<float>(sampleRate);
    lookahead = lroundAtLeastOne(0.012 * sampleRate);
    limiterWindow = lroundAtLeastOne(0.002 * sampleRate);
    glideCoef = controlGlideCoefficient(sampleRate);

    tone.reset();
    transient.prepare(sampleRate);
    comp1.prepare(sampleRate);
    comp2.prepare(sampleRate);
    drive.prepare(sampleRate);
    width.prepare(sampleRate, current);
    // A stop/start or a rate change must not ring stale EQ states into the
    // restarted audio.
    eq.reset();
    eq.redesign(sampleRate, current.eq);
    clip.prepare(sampleRate);
    limiter.prepare(sampleRate);
    limiterWindow = limiter.getWindow();
    ringTail = worstRingSeconds(sampleRate) + latencySamples() / sampleRate;
    sub.prepare(sampleRate);
    hitAnalyser.prepare(sampleRate);

    for (auto& d : lookaheadDelay)
        d.prepare(lookahead);
    for (auto& d : dryDelay)
        d.prepare(lookahead + 32);
    monitorStage.prepare(sampleRate, latencySamples());
    mixCoef = 1.0f - std::exp(-1.0f / (0.02f * sampleRateF));

    adoptTarget();
    adoptedAtPrepare = target;
    mixAdoptedAtPrepare = mixTarget;
    // The host may hand over its settings only with the first block (a
    // state or automation applied after prepare): that block adopts them
    // whole as well, so playback never starts with a glide from whatever
    // the engine held before.
    adoptPending = true;

    controlCounter = 0;
    blockPeak = 0.0f;
    peakDb = -120.0f;
    sleeping = false;
    silentRun = 0;
    restCheckWait = 0;
    prepared = true;
}

void DrumEngine::setTarget(const EngineSettings& settings)
{
    if (!sameSettings(settings, target))
        controlSettled = false;
    target = settings;
    // A mix that is not a number keeps the last good one, like every
    // smoothed setting.
    if (std::isfinite(settings.mix))
        mixTarget = std::clamp(settings.mix, 0.0f, 1.0f);
}

void DrumEngine::adoptTarget()
{
    // A value that is not a number keeps the previous (finite) one.
    const EngineSettings previous = current;
    current = target;
    forEachGlideField(current, previous,
                      [](float& c, float p)
                      {
                          if (!std::isfinite(c))
                              c = p;
                      });
    if (!std::isfinite(current.comp1.rmsMs))
        current.comp1.rmsMs = previous.comp1.rmsMs;
    if (!std::isfinite(current.comp2.rmsMs))
        current.comp2.rmsMs = previous.comp2.rmsMs;
    // A stage that is switched off starts where its fade-out would end, not
    // fading out from its settings.
    neutraliseSwitchedOff(current);
    comp1Active = current.comp1On;
    comp2Active = current.comp2On;
    mixCurrent = mixTarget;

    redesign();
    needsRedesign = false;
    controlSettled = false;

    trimGain = trimGainTarget;
    clipGain = clipGainTarget;
    trimGainStep = 0.0f;
    clipGainStep = 0.0f;
    comp1.snapMakeup();
    comp2.snapMakeup();
}

void DrumEngine::redesign()
{
    ++redesigns;
    trimGainTarget = dbToGain(current.trimDb);
    clipGainTarget = dbToGain(current.clipGainDb);
    tone.redesign(current, sampleRate);
    transient.redesign(current);
    comp1.redesign(current.comp1);
    comp2.redesign(current.comp2);
    width.redesign(current, sampleRate);
    drive.redesign(current.driveDb, current.driveBias, current.driveMix);
    eq.redesign(sampleRate, current.eq);
    clip.redesign(current.clipDb, current.clipType);
    limiter.redesign(current.ceilingDb, current.limiterReleaseMs);
    sub.redesign(current.subAmount);
}

void DrumEngine::controlUpdate()
{
    const bool wasComp1Active = comp1Active, wasComp2Active = comp2Active;
    const float wasTrimGainTarget = trimGainTarget, wasClipGainTarget = clipGainTarget;
    EngineSettings w = glideTarget(target, current);
    bool changed = takeSteppedSettings(w);
    const EqOuterSweeps sweeps = startEqOuterSweeps(current.eq, w.eq);

    const float k = glideCoef;
    forEachGlideField(current, w, [&changed, k](float& c, float t) { changed |= glideTowards(c, t, k); });

    changed |= finishEqOuterSweeps(current.eq, sweeps);

    if (changed || needsRedesign)
    {
        needsRedesign = false;
        redesign();
    }

    trimGainTarget = dbToGain(current.trimDb);
    clipGainTarget = dbToGain(current.clipGainDb);

    updateCompressorActivity(w);
    controlSettled = !changed && comp1Active == wasComp1Active && comp2Active == wasComp2Active
        && sameBits(trimGainTarget, wasTrimGainTarget) && sameBits(clipGainTarget, wasClipGainTarget);
}

bool DrumEngine::takeSteppedSettings(const EngineSettings& w)
{
    bool changed = false;

    // Switch-ons jump to the new settings at neutral ratio and makeup, which
    // then glide up.
    if (w.comp1On && !comp1Active)
    {
        CompressorSettings c = w.comp1;
        c.ratio = 1.0f;
        c.makeupDb = 0.0f;
        changed |= takeFinite(current.comp1, c);
    }
    if (w.comp2On && !comp2Active)
        changed |= takeFinite(current.comp2, w.comp2);

    current.comp1On = w.comp1On;
    current.comp2On = w.comp2On;
    current.widthOn = w.widthOn;
    changed |= copyValue(current.clipType, w.clipType);
    changed |= copyValue(current.eq.hpSlope, w.eq.hpSlope);
    changed |= copyValue(current.eq.lpSlope, w.eq.lpSlope);
    changed |= takeFinite(current.comp1.rmsMs, w.comp1.rmsMs);
    changed |= takeFinite(current.comp2.rmsMs, w.comp2.rmsMs);
    return changed;
}

void DrumEngine::updateCompressorActivity(const EngineSettings& w)
{
    comp1Active =
        w.comp1On || current.comp1.ratio > 1.01f || current.comp1.makeupDb > 0.05f || comp1.gainReductionDb() > 0.05f;
    comp2Active = w.comp2On || current.parallelAmount > 0.001f;
}

void DrumEngine::DelayLine::processRun(float* io, int n)
{
    const int length = static_cast<int>(ring.size());
    if (n >= length || n > controlBlockSize)
    {
        for (int i = 0; i < n; ++i)
            io[i] = process(io[i]);
        return;
    }
    float* r = ring.data();
    float out[controlBlockSize];
    // Outputs: the n entries after the index, read before any is replaced.
    const int start = index + 1 == length ? 0 : index + 1;
    const int first = std::min(n, length - start);
    std::copy_n(r + start, first, out);
    std::copy_n(r, n - first, out + first);
    // Inputs: from the index on.
    const int room = std::min(n, length - index);
    std::copy_n(io, room, r + index);
    std::copy_n(io + room, n - room, r);
    index = index + n < length ? index + n : index + n - length;
    std::copy_n(out, n, io);
}

void DrumEngine::process(float* left, float* right, int numSamples)
{
    blockPeak = 0.0f;
    if (numSamples < 1 || left == nullptr || right == nullptr || !prepared)
    {
        peakDb = -120.0f;
        return;
    }

    if (adoptPending)
    {
        adoptPending = false;
        // Adopting what prepare adopted changes nothing: the first block
        // after prepare skips the redesign when the record is the same.
        if (!sameSettings(target, adoptedAtPrepare) || !sameBits(mixTarget, mixAdoptedAtPrepare))
            adoptTarget();
    }

    // Asleep with nothing to update and the whole block silent: every chunk
    // would only step the same counts, so they are stepped at once.
    if (sleeping && controlSettled && isSilent(left, right, numSamples) && restStillHolds())
    {
        sleepBlock(left, right, numSamples);
        numSamples = 0; // the chunks below have nothing left to do
    }

    int done = 0;
    while (done < numSamples)
    {
        if (controlCounter == 0)
        {
            // Asleep, nothing moves the compressors' gains, so an update
            // that changed nothing changes nothing again until the target
            // moves.
            if (!(sleeping && controlSettled))
                controlUpdate();
            trimGainStep = (trimGainTarget - trimGain) / static_cast<float>(controlBlockSize);
            clipGainStep = (clipGainTarget - clipGain) / static_cast<float>(controlBlockSize);
        }
        const int count = std::min(numSamples - done, controlBlockSize - controlCounter);
        driveEngaged = current.driveDb > 0.0f || current.driveBias > 0.0f;
        clipEngaged = current.clipDb > 0.001f;

        float* const l = left + done;
        float* const r = right + done;
        // +0 needs no cleaning: silence skips the pass.
        bool silent = isSilent(l, r, count);
        if (!silent)
        {
            sanitiseRun(l, r, count);
            silent = isSilent(l, r, count);
        }
        if (sleeping && silent && restStillHolds())
        {
            sleepChunk(l, r, count);
            monitorStage.advanceSilent(count, controlCounter);
        }
        else
        {
            sleeping = false;
            float inL[controlBlockSize], inR[controlBlockSize];
            std::copy_n(l, count, inL);
            std::copy_n(r, count, inR);
            processChunk(l, r, count);
            monitorStage.process(inL, inR, l, r, count, controlCounter);
        }
        silentRun = silent ? std::min(silentRun, std::numeric_limits<int>::max() - count) + count : 0;

        controlCounter = (controlCounter + count) % controlBlockSize;
        if (controlCounter == 0 && !sleeping)
        {
            settleTinyStates();
            if (sleepEnabled && silent)
                sleeping = stagesAtRest();
        }
        done += count;
    }

    // A silent block's peak is the last one's: no logarithm again.
    if (!sameBits(blockPeak, peakDbOf))
    {
        peakDbOf = blockPeak;
        peakDbValue = 20.0f * std::log10(std::max(1.0e-6f, blockPeak));
    }
    peakDb = peakDbValue;
}

void DrumEngine::processChunk(float* left, float* right, int count)
{
    // The chain runs stage by stage over the chunk (at most one control
    // block): nothing later in the chain feeds back, so this gives the same
    // samples as one pass per sample, and the oversampled stages get whole
    // runs to vectorise over. The host buffers carry the signal between them.
    float dryL[controlBlockSize];
    float dryR[controlBlockSize];
    float mono[controlBlockSize];
    float subs[controlBlockSize];

    // The analyser measures the raw input, before any gain.
    if (hitAnalyser.isAnalysing())
        hitAnalyser.processRun(left, right, count);

    applyTrim(left, right, dryL, dryR, mono, count, trimGain, trimGainStep, blockPeak);

    // The dry signal is P + 32 samples late, in line with the wet path at
    // the mix.
    dryDelay[0].processRun(dryL, count);
    dryDelay[1].processRun(dryR, count);

    // Sub side chain: listens to the undelayed signal, so it hears each hit
    // one lookahead before it is played.
    sub.process(mono, subs, count);

    lookaheadDelay[0].processRun(left, count);
    lookaheadDelay[1].processRun(right, count);

    tone.process(left, right, count);
    transient.process(left, right, count);
    if (comp1Active)
        comp1.processSerial(left, right, count);
    if (comp2Active)
        comp2.processParallel(left, right, count, current.parallelAmount);

    // The sub joins both channels on the way into the drive.
    addSub(left, right, subs, count);

    drive.process(left, right, count, driveEngaged);

    // Width, then the dry/wet mix.
    if (!width.isBypassed())
        for (int i = 0; i < count; ++i)
            width.process(left[i], right[i]);
    mixCurrent = mixWithDry(left, right, dryL, dryR, count, mixCurrent, mixTarget, mixCoef);

    eq.process(left, right, count);

    // Applies the clip gain ramp per sample, then clips.
    clip.process(left, right, count, clipEngaged, clipGain, clipGainStep);
    limiter.process(left, right, count);
}

void DrumEngine::setSleepEnabled(bool enabled)
{
    sleepEnabled = enabled;
    if (!enabled)
        sleeping = false;
}

void DrumEngine::settleTinyStates()
{
    tone.flushTiny();
    comp1.flushTiny();
    comp2.flushTiny();
    drive.flushTiny();
    width.flushTiny();
    eq.flushTiny();
    sub.flushTiny();
}

bool DrumEngine::stagesAtRest()
{
    // The ramps and the mix at rest, the delay lines full of the trimmed
    // silence (trim x +0 = +0), then every stage, cheapest first.
    const bool rampsAtRest = trimGainStep == 0.0f && clipGainStep == 0.0f && mixCurrent == mixTarget;
    if (!rampsAtRest || silentRun < lookahead + 33)
    {
        restCheckWait = 0; // a new silence is checked as soon as it is long enough
        return false;
    }
    if (restCheckWait > 0)
    {
        --restCheckWait;
        return false;
    }
    if (!tone.isAtRest() || !eq.isAtRest() || !width.isAtRest() || !transient.isAtRest()
        || (comp1Active && !comp1.isAtRest()) || (comp2Active && !comp2.isAtRest()) || !drive.isAtRest()
        || !clip.isAtRest() || !limiter.isAtRest() || !sub.isAtRest() || !monitorStage.isAtRest())
    {
        restCheckWait = restCheckInterval - 1;
        return false;
    }
    restRedesigns = redesigns;
    restCurveVersion = sub.curveVersion();
    restComp1Active = comp1Active;
    restComp2Active = comp2Active;
    restDriveEngaged = driveEngaged;
    restClipEngaged = clipEngaged;
    return true;
}

bool DrumEngine::restStillHolds() const
{
    // The rest was proven for these coefficients, switches and ramps.
    return sleepEnabled && redesigns == restRedesigns && sub.curveVersion() == restCurveVersion && trimGainStep == 0.0f
        && clipGainStep == 0.0f && mixCurrent == mixTarget && comp1Active == restComp1Active
        && comp2Active == restComp2Active && driveEngaged == restDriveEngaged && clipEngaged == restClipEngaged;
}

void DrumEngine::sleepChunk(const float* left, const float* right, int count)
{
    // The chain would give +0, which the buffers already hold, and leave
    // every stage as it is. The trim and clip ramps and the mix are settled
    // and the block peak takes only +0; the delay lines and the limiter's
    // buffers move their positions over uniform silence, which reads the
    // same wherever they stand.
    if (hitAnalyser.isAnalysing())
        hitAnalyser.processSilence(left, right, count);
    sub.skipSilence(count);
}

void DrumEngine::sleepBlock(const float* left, const float* right, int numSamples)
{
    if (hitAnalyser.isAnalysing())
        hitAnalyser.processSilence(left, right, numSamples);
    sub.skipSilence(numSamples);
    // The monitor's gain and weights step at each control block's start.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min(numSamples - done, controlBlockSize - controlCounter);
        monitorStage.advanceSilent(count, controlCounter);
        controlCounter = (controlCounter + count) % controlBlockSize;
        done += count;
    }
    silentRun = std::min(silentRun, std::numeric_limits<int>::max() - numSamples) + numSamples;
}

double DrumEngine::tailSeconds() const
{
    // Every recursive state starts at most ~1e7 (the +80 dB input limit with
    // every boost of the chain) and is cleared below 1e-30: ln(1e37) = 85
    // time constants. The rings of stages in series are added, each at the
    // slowest design its settings allow: a 20 Hz bell at Q 10 and +15 dB
    // (the user EQ's extremes, longer than any tone filter the mappers
    // make), the 48 dB/oct high-pass at 20 Hz, the side high-pass at 20 Hz,
    // the tone bank's low cut, the sub's input low-pass, voice and 25 Hz
    // output high-pass, and the drive's 8 Hz DC blocker. The compressors, the
    // transient shaper and the limiter only scale a signal: their releases
    // move gain, not samples, and end nothing later.
    const double rate = sampleRate;
    constexpr double timeConstants = 85.2;
    const BiquadCoeffs slowest[] = {
        designBiquad(BiquadType::peaking, rate, 20.0, 10.0, 15.0),      // user EQ bell
        designBiquad(BiquadType::highPass, rate, 20.0, 2.5629154, 0.0), // user EQ high-pass
        designBiquad(BiquadType::peaking, rate, 20.0, 10.0, 15.0),      // tone bank, bounded by the bell
        designBiquad(BiquadType::highPass, rate, 20.0, 0.7, 0.0),       // tone bank low cut
        designBiquad(BiquadType::highPass, rate, 20.0, 1.3066, 0.0),    // side high-pass
        designBiquad(BiquadType::lowPass, rate, 120.0, 0.7071, 0.0),    // sub input low-pass
        designBiquad(BiquadType::highPass, rate, 25.0, 0.707, 0.0),     // sub output high-pass
    };
    double samples = 0.0;
    for (const auto& c : slowest)
        samples += ringSamples(c);
    samples += rate / 50.265484; // the DC blocker, exp(-50.27 / rate) per sample
    samples += 0.002 * rate;     // the sub voice's 2 ms fade
    return (timeConstants * samples + latencySamples()) / rate;
}
