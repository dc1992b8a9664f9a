/*
 * Drives a run from raw stereo samples to a summary. Each sample is cleaned and added to the
 * current block by addToBlock, then passed to the detector; a captured hit starts a measurement,
 * which advances in steps and is filed into the rings by commitMeasurement. feed defines this
 * order for one sample, and processRun and skipSilence reach the same state in larger strides, so
 * a change to one must be matched in the others. Input counts only after start, and the run ends
 * through finish, or through beginFinish once the owed steps are done.
 */
#include "HitAnalyser.h"

#include <algorithm>
#include <cmath>

HitAnalyser::HitAnalyser() { prepare(48000.0); }

void HitAnalyser::prepare(double rate)
{
    // Tested before the clamp because NaN fails both of its comparisons and would pass through.
    // Infinity also becomes 48 kHz here, not the upper limit.
    if (!std::isfinite(rate))
        rate = 48000.0;
    sampleRate = std::clamp(rate, minSampleRate, maxSampleRate);
    detector.prepare(sampleRate);
    // Both lengths round down: 44100 Hz gives blocks of 441 samples and a step every 14 samples
    // (14.7 truncated).
    blockLength = std::max(1, (int) (sampleRate * 0.01));
    stepInterval = std::max(1, (int) (sampleRate / 3000.0));
    resetRun();
    analysing = false;
}

// Leaves analysing alone: prepare clears it afterwards and start sets it.
void HitAnalyser::resetRun() noexcept
{
    // Moved on rather than set to zero, so a caller holding a count from the previous run sees
    // that the summary changed.
    ++version;
    detector.reset();
    measurement.reset();
    finishing = false;
    stepCountdown = 0;
    for (auto& ring : rings)
        ring.clear();
    hitCount = pitchedHitCount = ringHitCount = 0;
    blockSamples = 0;
    activeBlocks = 0;
    blockPower = blockCross = blockLeft = blockRight = blockMid = blockSide = 0.0;
    powerTotal = leftTotal = rightTotal = crossTotal = midTotal = sideTotal = 0.0;
    blockPeak = overallPeak = 0.0f;
    kick = KickFeatures();
    snare = SnareFeatures();
    common = CommonFeatures();
}

void HitAnalyser::start(Mode newMode) noexcept
{
    mode = modeFromIndex(modeIndex(newMode));
    resetRun();
    analysing = true;
}

// Counts active blocks only, so silence does not use up the run limit: 100 active blocks of 480
// samples at 48 kHz are 1 s, however long the gaps between them.
float HitAnalyser::activeSeconds() const noexcept { return (float) ((double) activeBlocks * blockLength / sampleRate); }

float HitAnalyser::progress() const noexcept
{
    // The further of the two goals decides: 4 s of sound and 3 hits give max(0.4, 0.6) = 0.6.
    return std::min(1.0f, std::max(activeSeconds() / 10.0f, (float) hitCount / 5.0f));
}

void HitAnalyser::processSample(float left, float right) noexcept
{
    if (analysing)
        feed(left, right);
}

void HitAnalyser::processRun(const float* left, const float* right, int count) noexcept
{
    int i = 0;
    while (i < count && analysing)
    {
        // Silence after the detector has come to rest: the counts move and
        // nothing else, so the pairs are taken at once.
        if (!finishing && !measurement.busy() && detector.isResting())
            if (const int piece = std::min(count - i, quietStretch); allPositiveZero(left + i, right + i, piece))
            {
                skipSilence(piece);
                i += piece;
                continue;
            }
        // Most samples only add to the block statistics and move the
        // detector's envelopes: those go through in stretches, each part
        // with its state in registers. A stretch ends before the sample that
        // completes a block (that one may end the run).
        const int stretch = finishing ? 0 : std::min({ count - i, blockLength - 1 - blockSamples, quietStretch });
        // With blocks of 480 and 470 samples gathered, the stretch is at most 9 samples; the tenth
        // arrives here with stretch 0 and goes through feed, which closes the block. While
        // finishing, every sample takes this path.
        if (stretch <= 0)
        {
            feed(left[i], right[i]);
            ++i;
            continue;
        }
        float cleanLeft[quietStretch], cleanRight[quietStretch];
        addToBlock(left + i, right + i, cleanLeft, cleanRight, stretch);
        // Within a block the statistics never meet the detector or the
        // measurement, so they may run first. The detector then takes the
        // quiet samples at once, and each sample on which it has an event or
        // a measurement step is due on its own.
        for (int j = 0; j < stretch;)
        {
            const bool measuring = measurement.busy();
            // The sample on which a step falls due must reach advanceMeasurement. With
            // stepCountdown at 16, at most 15 samples may pass quietly, which leaves it at 1; the
            // next sample takes it to 0 and runs the step.
            const int quietMax = measuring ? std::min(stretch - j, stepCountdown - 1) : stretch - j;
            const int quiet = quietMax > 0 ? detector.feedQuiet(cleanLeft + j, cleanRight + j, quietMax) : 0;
            if (measuring)
                stepCountdown -= quiet; // stays above 0: no step falls due
            j += quiet;
            if (j < stretch)
            {
                // As in feed, the sample that completes a capture starts the countdown but does
                // not count towards it.
                if (detector.processSample(cleanLeft[j], cleanRight[j]))
                    beginMeasurement();
                else
                    advanceMeasurement();
                ++j;
            }
        }
        i += stretch;
    }
}

// The sums run in locals and are written back once at the end. Callers must keep n within the
// current block, since nothing here closes it. Mid and side power add up to the mean channel
// power: for l = 1, r = 0 the power grows by 0.5, mid and side by 0.25 each.
void HitAnalyser::addToBlock(const float* left, const float* right, float* cleanLeft, float* cleanRight, int n) noexcept
{
    double power = blockPower, cross = blockCross, sumLeft = blockLeft, sumRight = blockRight, sumMid = blockMid,
           sumSide = blockSide;
    float peak = blockPeak;
    for (int i = 0; i < n; ++i)
    {
        const float a = sanitiseSample(left[i]);
        const float b = sanitiseSample(right[i]);
        cleanLeft[i] = a;
        cleanRight[i] = b;
        const double l = a, r = b;
        const double mid = (l + r) * 0.5, side = (l - r) * 0.5;
        power += (l * l + r * r) * 0.5;
        cross += l * r;
        sumLeft += l * l;
        sumRight += r * r;
        sumMid += mid * mid;
        sumSide += side * side;
        peak = std::max(peak, std::max(std::fabs(a), std::fabs(b)));
    }
    blockPower = power;
    blockCross = cross;
    blockLeft = sumLeft;
    blockRight = sumRight;
    blockMid = sumMid;
    blockSide = sumSide;
    blockPeak = peak;
    blockSamples += n;
}

inline void HitAnalyser::feed(float left, float right) noexcept
{
    // Once the input has ended, a sample is only a clock tick for the owed steps; the run ends
    // with the last of them.
    if (finishing)
    {
        advanceMeasurement();
        analysing = measurement.busy();
        return;
    }

    // Level statistics over 10 ms blocks; silent blocks leave no trace.
    float cleanLeft, cleanRight;
    addToBlock(&left, &right, &cleanLeft, &cleanRight, 1);

    const bool blockActivated = blockSamples >= blockLength && closeBlock();

    if (detector.processSample(cleanLeft, cleanRight))
        beginMeasurement();
    else
        advanceMeasurement();

    // Checked last, so the sample that reaches the limit has already gone through the detector
    // before the pending hit is closed.
    if (blockActivated && activeSeconds() >= runLimitSeconds)
        beginFinish();
}

// Moves a full block into the run totals if its mean power exceeds 1e-6 (-60 dB), otherwise drops
// it. Either way the block sums start again from zero. Must be called with blockSamples above 0,
// as it is the divisor.
bool HitAnalyser::closeBlock() noexcept
{
    bool activated = false;
    if (blockPower / blockSamples > (double) 1.0e-6f)
    {
        ++activeBlocks;
        ++version;
        powerTotal += blockPower;
        leftTotal += blockLeft;
        rightTotal += blockRight;
        crossTotal += blockCross;
        midTotal += blockMid;
        sideTotal += blockSide;
        overallPeak = std::max(overallPeak, blockPeak);
        activated = true;
    }
    blockSamples = 0;
    blockPower = blockCross = blockLeft = blockRight = blockMid = blockSide = 0.0;
    blockPeak = 0.0f;
    return activated;
}

// With blocks of 480, 400 samples gathered and n = 200, the first 80 close the block and the other
// 120 begin the next one.
void HitAnalyser::skipSilence(int n) noexcept
{
    // +0 adds exactly nothing to the sums and the peak; only the sample
    // that completes a block decides anything, as in feed.
    while (n > 0 && analysing)
    {
        const int toClose = blockLength - blockSamples;
        if (n < toClose)
        {
            blockSamples += n;
            detector.skipSilence(n);
            return;
        }
        // closeBlock divides by this count, so it must be the full length. The block may have
        // begun with sound and can still count as active.
        blockSamples = blockLength;
        const bool activated = closeBlock();
        detector.skipSilence(toClose);
        n -= toClose;
        if (activated && activeSeconds() >= runLimitSeconds)
            beginFinish();
    }
}

void HitAnalyser::beginFinish() noexcept
{
    // A repeated call changes nothing, which lets finish follow an earlier beginFinish and
    // complete what is still owed.
    if (!analysing || finishing)
        return;
    finishing = true;
    // The minimum is 30 ms of gathered samples, 1440 at 48 kHz.
    if (detector.closePending((int64_t) (sampleRate * 0.03)))
        beginMeasurement();
    // With no measurement owed, the run is over at once.
    analysing = measurement.busy();
}

void HitAnalyser::finish() noexcept
{
    if (!analysing)
        return;
    beginFinish();
    if (measurement.busy())
    {
        measurement.runToEnd(fft);
        commitMeasurement();
    }
    analysing = false;
}

void HitAnalyser::beginMeasurement() noexcept
{
    // Hits are captured at least 30 ms apart and a measurement takes under
    // 20 ms, so one is never still running here; if it were, it completes
    // now rather than lose a hit or its order.
    if (measurement.busy())
    {
        measurement.runToEnd(fft);
        commitMeasurement();
    }
    // The common set is measured in every mode; Drums gets nothing beyond it.
    const int sets = HitMeasurement::commonSet | (mode == Mode::kick ? HitMeasurement::kickSet : 0)
        | (mode == Mode::snare ? HitMeasurement::snareSet : 0);
    measurement.begin(detector.getCapture(), sets, sampleRate);
    stepCountdown = stepInterval;
}

void HitAnalyser::advanceMeasurement() noexcept
{
    // The order of the tests matters: the countdown moves only while a measurement is busy, one
    // per call, so each call must stand for one sample.
    if (!measurement.busy() || --stepCountdown > 0)
        return;
    stepCountdown = stepInterval;
    if (measurement.step(fft))
        commitMeasurement();
}

// Files a completed measurement into the rings of the current mode. Pitch and ring values are
// pushed only for hits that have them, so those rings can hold fewer values than there were hits,
// and their medians are not pulled down by zeros.
void HitAnalyser::commitMeasurement() noexcept
{
    ++hitCount;
    ++version;

    common = measurement.common;
    rings[share30to90].push(common.share30to90);
    rings[share90to400].push(common.share90to400);
    rings[share400to2500].push(common.share400to2500);
    rings[share2500to8000].push(common.share2500to8000);
    rings[share8kTo16k].push(common.share8kTo16k);
    rings[crest].push(common.crest);

    if (mode == Mode::kick)
    {
        kick = measurement.kick;
        if (kick.pitched)
        {
            ++pitchedHitCount;
            rings[kickPitch].push(kick.pitchHz);
            rings[kickStartPitch].push(kick.startPitchHz);
            rings[kickGlideTime].push(kick.glideTimeMs);
            // Relies on the six kickPitchAt entries being consecutive in the Ring enum and in the
            // order of KickFeatures::pitchTimesMs.
            for (int i = 0; i < KickFeatures::numPitchTimes; ++i)
                rings[kickPitchAt10 + i].push(kick.pitchAt[i]);
        }
        rings[kickDecay].push(kick.decayMs);
        rings[kickCrest].push(kick.crest);
        rings[kickShare30to60].push(kick.share30to60);
        rings[kickShare60to120].push(kick.share60to120);
        rings[kickShare200to400].push(kick.share200to400);
        rings[kickShare2kTo5k].push(kick.share2kTo5k);
        // Stored as +1 or -1 so that the median acts as a majority vote over the held hits.
        rings[kickPolarity].push(kick.polarity >= 0 ? 1.0f : -1.0f);
    }
    else if (mode == Mode::snare)
    {
        snare = measurement.snare;
        rings[snareBody].push(snare.bodyHz);
        rings[snareShare150to250].push(snare.share150to250);
        rings[snareShare3kTo6k].push(snare.share3kTo6k);
        rings[snareShare5kTo12k].push(snare.share5kTo12k);
        rings[snareDecay].push(snare.decayMs);
        rings[snareCrest].push(snare.crest);
        if (snare.ringProminenceDb > 0.0f)
        {
            ++ringHitCount;
            rings[snareRing].push(snare.ringHz);
            rings[snareRingProminence].push(snare.ringProminenceDb);
        }
    }
}

// Builds the summary from the rings and totals without changing them. Fields of the other modes
// keep their defaults.
AnalysisSummary HitAnalyser::makeSummary() const noexcept
{
    AnalysisSummary s;
    s.version = AnalysisSummary::currentVersion;
    s.mode = modeIndex(mode);
    s.hitCount = hitCount;
    s.valid = hitCount >= 1 ? 1 : 0;
    s.activeSeconds = activeSeconds();
    s.sampleRate = (float) sampleRate;

    // Shares are taken over all hits of the run, whereas the medians cover only the latest 64.
    const auto fraction = [this](int32_t part)
    { return hitCount >= 1 ? (float) ((double) part / (double) hitCount) : 0.0f; };

    if (mode == Mode::kick)
    {
        s.kickPitchHz = rings[kickPitch].median();
        s.kickStartPitchHz = rings[kickStartPitch].median();
        s.kickGlideTimeMs = rings[kickGlideTime].median();
        s.kickDecayMs = rings[kickDecay].median();
        s.kickCrestDb = rings[kickCrest].median();
        s.kickShare30to60 = rings[kickShare30to60].median();
        s.kickShare60to120 = rings[kickShare60to120].median();
        s.kickShare200to400 = rings[kickShare200to400].median();
        s.kickShare2kTo5k = rings[kickShare2kTo5k].median();
        for (int i = 0; i < AnalysisSummary::numPitchTimes; ++i)
        {
            s.pitchTimesMs[i] = KickFeatures::pitchTimesMs[i];
            s.pitchAtHz[i] = rings[kickPitchAt10 + i].median();
        }
        s.pitchedFraction = fraction(pitchedHitCount);
        // An even split gives a median of 0, and so does an empty ring; both read as +1.
        s.polarity = rings[kickPolarity].median() >= 0.0f ? 1 : -1;
    }
    else if (mode == Mode::snare)
    {
        s.snareBodyHz = rings[snareBody].median();
        s.snareShare150to250 = rings[snareShare150to250].median();
        s.snareShare3kTo6k = rings[snareShare3kTo6k].median();
        s.snareShare5kTo12k = rings[snareShare5kTo12k].median();
        s.snareDecayMs = rings[snareDecay].median();
        s.snareCrestDb = rings[snareCrest].median();
        s.ringFraction = fraction(ringHitCount);
        // Ring values are reported only if at least half the hits rang: 2 of 5 gives 0.4, and both
        // fields stay 0.
        if (s.ringFraction >= 0.5f)
        {
            s.snareRingHz = rings[snareRing].median();
            s.snareRingProminenceDb = rings[snareRingProminence].median();
        }
    }

    s.share30to90 = rings[share30to90].median();
    s.share90to400 = rings[share90to400].median();
    s.share400to2500 = rings[share400to2500].median();
    s.share2500to8000 = rings[share2500to8000].median();
    s.share8kTo16k = rings[share8kTo16k].median();
    s.crestDb = rings[crest].median();

    // Without an active block the level fields keep their defaults, such as -100 dB, and nothing
    // is divided by zero.
    if (activeBlocks > 0)
    {
        const double d = (double) activeBlocks * blockLength;
        s.peakDb = (float) (20.0 * std::log10(overallPeak + 1e-9));
        s.rmsDb = (float) (10.0 * std::log10(powerTotal / d + 1e-12));
        // 3.01 dB is the crest of a sine, so a steady sine at equal level in both channels reads
        // about 0.
        s.overallCrestDb = s.peakDb - s.rmsDb - 3.01f;
        // The floor covers a silent channel: the product and the cross sum are both 0, and the
        // result is 0 rather than NaN.
        s.correlation = (float) (crossTotal / std::sqrt(std::max(1e-20, leftTotal * rightTotal)));
        s.midShareDb = (float) (10.0 * std::log10((midTotal + 1e-12) / (midTotal + sideTotal + 1e-12)));
        const float seconds = (float) (d / sampleRate);
        // Half a second or less of sound is too short for a rate: a single hit in 0.1 s would read
        // as 10 per second.
        s.hitsPerSecond = seconds > 0.5f ? (float) hitCount / seconds : 0.0f;
    }
    return s;
}
