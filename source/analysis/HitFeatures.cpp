/*
 * Measures captured hits: band level shares, crest, decay, the kick's pitch glide and the snare's
 * body and ring. HitMeasurement is a state machine: begin stores the capture, then each step does
 * one piece of the work and returns true once idle. Data runs from the capture into the mono
 * buffer, then through the common, kick and snare stages, skipping sets that were not asked for.
 * The meters and the pitch tracker follow the same pattern of begin, step and result. The stages
 * share the buffers and the spectrum inside one AnalysisFft, so it must not serve another
 * measurement until this one ends.
 */
#include "HitFeatures.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

int samplesFor(double sampleRate, double seconds) noexcept { return (int) (sampleRate * seconds); }

// Work per step. The pitch low-pass is a serial chain of two double
// biquads (the slowest loop per sample); the crossing scan is branchy; sums
// of squares and the mono mix are plain loops.
constexpr int filterChunk = 4096;
constexpr int scanChunk = 8192;
constexpr int sumChunk = 16384;
constexpr int monoChunk = 16384;
// The ring search costs a bin each plus a sort of up to 128 neighbours at
// each local maximum, counted as 8 per value.
constexpr int ringWorkPerStep = 8192;

// Median of the first n values (sorted in place); 0 for none.
float medianOf(float* values, int n) noexcept
{
    // Without this test an empty list would read values[-1] in the even case below.
    if (n <= 0)
        return 0.0f;
    std::sort(values, values + n);
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

// Keep the periods that carry real energy, skipping the click of the
// attack: their times and frequencies into times and freqs; returns how
// many were kept.
int keepEnergeticPeriods(const PitchPoint* points, int numPoints, float* times, float* freqs) noexcept
{
    float maxPeak = 0.0f;
    for (int i = 0; i < numPoints; ++i)
        maxPeak = std::max(maxPeak, points[i].cyclePeak);
    int kept = 0;
    for (int i = 0; i < numPoints; ++i)
    {
        const PitchPoint& p = points[i];
        // With a loudest period of 0.5, periods that peak below 0.05 are dropped. The kept ones
        // stay in time order, which the searches below rely on.
        if (p.cyclePeak >= 0.1f * maxPeak && p.timeMs >= 5.0f)
        {
            times[kept] = p.timeMs;
            freqs[kept] = p.frequencyHz;
            ++kept;
        }
    }
    return kept;
}

// The median frequency of the periods from 40 ms on, or of all of them when
// fewer than two are that late.
float settledPitch(const float* times, const float* freqs, int n) noexcept
{
    // n cannot exceed this size: PitchTracker::begin clamps the number of points to maxPoints and
    // filtering only removes some.
    float sorted[HitBuffers::maxPoints];
    int late = 0;
    for (int i = 0; i < n; ++i)
        if (times[i] >= 40.0f)
            sorted[late++] = freqs[i];
    if (late >= 2)
        return medianOf(sorted, late);
    // medianOf sorts in place, so it gets a copy; the caller still needs freqs in time order.
    std::copy(freqs, freqs + n, sorted);
    return medianOf(sorted, n);
}

// The last period more than 5 % above the settled pitch (the end of the
// glide), or -1.
int lastPeriodAbove(const float* freqs, int n, float pitchHz) noexcept
{
    // Searched from the end, so an early dip below the limit does not cut the glide short. For a
    // settled 50 Hz the limit is 52.5 Hz.
    for (int i = n - 1; i >= 0; --i)
        if (freqs[i] > 1.05f * pitchHz)
            return i;
    return -1;
}

// The frequency at `target` ms along the periods: linear between them, held
// before the first and after the last.
float pitchAtTime(const float* times, const float* freqs, int n, float target) noexcept
{
    // Needs at least one period; kickPitch returns earlier when fewer than two were kept. This
    // value stands when the target lies after the last period.
    float value = freqs[n - 1];
    if (times[0] >= target)
    {
        value = freqs[0];
    }
    else
    {
        for (int u = 1; u < n; ++u)
        {
            if (times[u] >= target)
            {
                // Periods of 100 Hz at 10 ms and 60 Hz at 20 ms give 80 Hz for a target of 15 ms.
                // The 0.001 ms floor keeps two equal times from dividing by zero.
                value = freqs[u - 1]
                    + (target - times[u - 1]) / std::max(0.001f, times[u] - times[u - 1]) * (freqs[u] - freqs[u - 1]);
                break;
            }
        }
    }
    return value;
}

// The strongest bin of lo..hi.
int strongestBin(const double* power, int lo, int hi) noexcept
{
    // On equal powers the lowest bin wins, and an empty range returns lo.
    int o = lo;
    for (int k = lo + 1; k <= hi; ++k)
        if (power[k] > power[o])
            o = k;
    return o;
}

// The frequency of bin o refined by a parabola through the log powers of it
// and its neighbours.
float refinedPeakHz(const double* power, int o, double bw) noexcept
{
    // The tiny offset keeps the logarithm finite for a bin without power. Bins o - 1 and o + 1
    // must exist, which the caller's search range has to ensure.
    const double a = std::log(power[o - 1] + 1e-30);
    const double b = std::log(power[o] + 1e-30);
    const double c = std::log(power[o + 1] + 1e-30);
    const double d = a - 2.0 * b + c;
    // Log powers of 1, 3 and 2 give d = -3 and a shift of 1/6 bin towards the stronger neighbour.
    // A nearly straight line has no usable vertex and gives no shift.
    double delta = std::fabs(d) > 1e-9 ? (a - c) * 0.5 / d : 0.0;
    // The true peak of a local maximum lies within half a bin; the limit matters when o sits at
    // the edge of the range and is no maximum.
    delta = std::clamp(delta, -0.5, 0.5);
    return (float) ((o + delta) * bw);
}
} // namespace

// Only the pointer to the samples is kept, so they must stay unchanged until step returns true.
void DecayMeter::begin(const float* x, int n, float dropDb, double sampleRate) noexcept
{
    input = x;
    win = std::max(1, samplesFor(sampleRate, 0.005));
    windows = n / win;
    // Fewer than three 5 ms windows are too few for a decay: the count becomes 0, and step then
    // finishes at once with the result 0.
    windows = windows < 3 ? 0 : std::min(windows, maxWindows);
    drop = dropDb;
    done = 0;
    value = 0.0f;
}

bool DecayMeter::step() noexcept
{
    if (windows == 0)
        return true;

    // Works in whole windows: at 48 kHz a window has 240 samples, so one step covers 68 of them.
    // At least one is taken, or the loop could stall at very high rates.
    const int end = std::min(windows, done + std::max(1, sumChunk / win));
    for (int i = done; i < end; ++i)
    {
        double sum = 0.0;
        const float* w = input + (std::size_t) i * (std::size_t) win;
        for (int k = 0; k < win; ++k)
            sum += (double) w[k] * (double) w[k];
        // Mean square in dB, with a floor of -120 dB so that silence stays finite.
        level[i] = 10.0 * std::log10(std::max(1e-12, sum / win));
    }
    done = end;
    if (done < windows)
        return false;

    const int count = windows;
    // Marks the meter as finished: a further call to step returns true at once and leaves the
    // result as it is.
    windows = 0;
    int g = 0;
    for (int i = 1; i < count; ++i)
        if (level[i] > level[g])
            g = i;

    for (int i = g + 1; i < count; ++i)
    {
        // The decay is the distance from the loudest window to the first one that is low enough:
        // loudest at 2, reached at 22, gives 20 * 5 = 100 ms.
        if (level[g] - drop >= level[i])
        {
            value = (float) std::clamp((i - g) * 5.0, 20.0, 1500.0);
            return true;
        }
    }

    // Never fell that far: extrapolate the average slope after the maximum.
    const double slope = (level[g] - level[count - 1]) / std::max(1.0, 5.0 * count - 5.0 * g - 5.0);
    // The slope is in dB per ms. A fall of 10 dB over 200 ms is 0.05, so a drop of 30 dB is put at
    // 600 ms. A level that barely falls or rises gets the upper limit of 1500 ms.
    value = slope > 0.02 ? (float) std::clamp(drop / slope, 20.0, 1500.0) : 1500.0f;
    return true;
}

float decayTime(const float* x, int n, float dropDb, double sampleRate) noexcept
{
    DecayMeter meter;
    meter.begin(x, n, dropDb, sampleRate);
    while (!meter.step())
    {
    }
    return meter.result();
}

// Compares the peak of the first 5 ms with the RMS level between 20 and 120 ms, or up to the end
// of a shorter hit.
void CrestMeter::begin(const float* x, int n, double rate) noexcept
{
    input = x;
    length = n;
    sampleRate = rate;
    from = samplesFor(rate, 0.02);
    to = std::min(samplesFor(rate, 0.12), n);
    position = from;
    sum = 0.0;
    peak = 0.0f;
    value = 0.0f;
    started = false;
    // With fewer than 16 samples after the 20 ms mark there is no body to compare with, and the
    // result stays 0.
    finished = n < from + 16;
}

bool CrestMeter::step() noexcept
{
    if (finished)
        return true;
    if (!started)
    {
        // The attack is short, so its peak is found in one go on the first step; the body's sum of
        // squares is what gets split.
        const int attackEnd = std::min(length, samplesFor(sampleRate, 0.005));
        for (int k = 0; k < attackEnd; ++k)
            peak = std::max(peak, std::fabs(input[k]));
        started = true;
    }

    const int end = std::min(to, position + sumChunk);
    for (int k = position; k < end; ++k)
        sum += (double) input[k] * (double) input[k];
    position = std::max(position, end);
    if (position < to)
        return false;

    const double meanSquare = from < to ? sum / (to - from < 2 ? 1.0 : (double) (to - from)) : 0.0;
    // A peak of 1.0 over an RMS of 0.1 gives 20 dB. The offsets keep both the division and the
    // logarithm finite in silence.
    value = (float) (20.0 * std::log10((peak + 1e-9) / (std::sqrt(meanSquare) + 1e-9)));
    finished = true;
    return true;
}

float crestDb(const float* x, int n, double sampleRate) noexcept
{
    CrestMeter meter;
    meter.begin(x, n, sampleRate);
    while (!meter.step())
    {
    }
    return meter.result();
}

// Prepares two passes that step then runs: low-pass the input into the filtered buffer, then time
// its upward zero crossings, each pair of neighbouring crossings being one period.
void PitchTracker::begin(const float* x, int n, int pointsWanted, double lowHz, double highHz, double cutoffHz,
                         double rate) noexcept
{
    input = x;
    // Both limits guard fixed arrays: step writes length samples to the filtered buffer and at
    // most maxPoints entries to the points.
    length = std::clamp(n, 0, HitBuffers::capacity);
    maxPoints = std::clamp(pointsWanted, 0, HitBuffers::maxPoints);
    minHz = lowHz;
    maxHz = highHz;
    sampleRate = rate;

    // Two low-pass sections in series (Q 0.54 and 1.31): a 4th-order
    // Butterworth-like response, so harmonics barely make crossings.
    const double fc = std::clamp(cutoffHz, 10.0, 0.45 * sampleRate);
    const double w = twoPi * fc / sampleRate;
    const double cosW = std::cos(w);
    const double sinW = std::sin(w);
    // Twice the Q of each section, because alpha is the sine divided by 2 * Q.
    const double qTerms[2] { 1.08, 2.62 };
    for (int s = 0; s < 2; ++s)
    {
        const double alpha = sinW / qTerms[s];
        const double a0 = 1.0 + alpha;
        // The third feed-forward coefficient of this low-pass equals b0, which is why step uses b0
        // twice and no b2 is kept.
        b0[s] = (1.0 - cosW) / 2.0 / a0;
        b1[s] = (1.0 - cosW) / a0;
        a1[s] = -2.0 * cosW / a0;
        a2[s] = (1.0 - alpha) / a0;
    }
    s1a = s2a = s1b = s2b = 0.0;
    peak = 0.0f;
    position = 0;
    count = 0;
    phase = Phase::filtering;
}

bool PitchTracker::step(AnalysisFft& fft) noexcept
{
    // The caller must pass the same fft on every step, since the second pass reads what the first
    // one wrote here.
    float* filtered = fft.hit.filtered.data();
    if (phase == Phase::filtering)
    {
        const int end = std::min(length, position + filterChunk);
        for (int j = position; j < end; ++j)
        {
            const double u = input[j];
            // Each section carries two state values from sample to sample, and from one step to
            // the next, so splitting the work does not change the output.
            const double ya = b0[0] * u + s1a;
            s1a = b1[0] * u - a1[0] * ya + s2a;
            s2a = b0[0] * u - a2[0] * ya;
            // Rounded to float between the sections, as if the first one's output had been stored
            // in a float buffer.
            const double v = (double) (float) ya;
            const double yb = b0[1] * v + s1b;
            s1b = b1[1] * v - a1[1] * yb + s2b;
            s2b = b0[1] * v - a2[1] * yb;
            filtered[j] = (float) yb;
            peak = std::max(peak, std::fabs(filtered[j]));
        }
        position = end;
        if (position < length)
            return false;

        // A nearly silent or too short input ends here with no periods; the relative threshold
        // below would otherwise count crossings of mere rounding noise.
        if (!((double) peak >= 1e-6) || length < 2)
        {
            phase = Phase::done;
            return true;
        }
        // A swing below -3 % of the peak is needed between two counted crossings.
        threshold = -0.03f * peak;
        armed = false;
        prevPos = -1.0;
        cyclePeak = 0.0f;
        // Starts at the second sample because the crossing test looks back at j - 1.
        position = 1;
        phase = Phase::scanning;
        return false;
    }

    if (phase == Phase::scanning)
    {
        const int end = std::min(length, position + scanChunk);
        int j = position;
        for (; j < end && count < maxPoints; ++j)
        {
            // Runs before the arming test so that the peak covers the whole cycle, including the
            // part before the signal swings low enough.
            cyclePeak = std::max(cyclePeak, std::fabs(filtered[j]));
            if (filtered[j] < threshold)
                armed = true;
            else if (!armed)
                continue;

            if (filtered[j - 1] < 0.0f && filtered[j] >= 0.0f)
            {
                const double before = filtered[j - 1];
                const double after = filtered[j];
                // Places the crossing between the two samples: -0.2 at 99 and 0.6 at 100 give
                // 99.25. Whole samples would make the frequency too coarse.
                const double pos = (j - 1) + (-before) / (after - before);
                if (prevPos >= 0.0)
                {
                    // Crossings 800 samples apart at 48 kHz are 60 Hz. A period outside the range
                    // is not stored, yet its end still starts the next one.
                    const double f = sampleRate / (pos - prevPos);
                    if (f >= minHz && f <= maxHz)
                    {
                        PitchPoint& p = fft.hit.points[count++];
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
        position = j;
        if (position < length && count < maxPoints)
            return false;
        // Reached at the end of the input or as soon as the wanted number of points is full.
        phase = Phase::done;
    }
    return true;
}

// Runs the tracker in one go. The return value is the number of periods; the periods themselves
// are left in fft.hit.points.
int trackPitch(AnalysisFft& fft, const float* x, int n, int maxPoints, double minHz, double maxHz, double cutoffHz,
               double sampleRate) noexcept
{
    PitchTracker tracker;
    tracker.begin(x, n, maxPoints, minHz, maxHz, cutoffHz, sampleRate);
    while (!tracker.step(fft))
    {
    }
    return tracker.points();
}

namespace
{
int monoLength(const HitCapture& capture) noexcept
{
    if (capture.left == nullptr || capture.right == nullptr)
        return 0;
    // An onset outside the capture is pulled to its nearest end, so the length below cannot exceed
    // what the capture holds.
    const int onset = std::clamp(capture.onsetOffset, 0, std::max(0, capture.length));
    // At very high rates a capture can outgrow the work buffer: the analysed
    // part is then the first HitBuffers::capacity samples after the onset.
    return std::max(0, std::min(capture.length - onset, HitBuffers::capacity));
}

// Mono samples from .. to - 1 of the analysed part, copied in runs that do
// not cross the end of a history ring.
void formMono(AnalysisFft& fft, const HitCapture& capture, int from, int to) noexcept
{
    const int onset = std::clamp(capture.onsetOffset, 0, std::max(0, capture.length));
    float* mono = fft.hit.mono.data();
    int64_t index = (capture.start + onset + from) & capture.mask;
    for (int k = from; k < to;)
    {
        // A negative mask marks plain arrays, read in a single run. In a ring of 65536, index
        // 65000 allows a run of 536 samples before the index wraps to 0.
        const int run = capture.mask < 0 ? to - k : (int) std::min<int64_t>(to - k, capture.mask + 1 - index);
        const float* l = capture.left + index;
        const float* r = capture.right + index;
        for (int i = 0; i < run; ++i)
            mono[k + i] = (l[i] + r[i]) * 0.5f;
        k += run;
        index = (index + run) & capture.mask;
    }
}
} // namespace

int formMonoHit(AnalysisFft& fft, const HitCapture& capture) noexcept
{
    const int len = monoLength(capture);
    formMono(fft, capture, 0, len);
    return len;
}

void HitMeasurement::reset() noexcept
{
    stage = Stage::idle;
    common = CommonFeatures();
    kick = KickFeatures();
    snare = SnareFeatures();
}

// The capture is a view, so its samples must stay in place until the mono stage has copied them;
// later stages read the copy.
void HitMeasurement::begin(const HitCapture& hit, int wanted, double rate) noexcept
{
    reset();
    capture = hit;
    sets = wanted;
    sampleRate = rate;
    length = monoLength(hit);
    position = 0;
    stage = Stage::mono;
}

void HitMeasurement::runToEnd(AnalysisFft& fft) noexcept
{
    while (!step(fft))
    {
    }
}

bool HitMeasurement::step(AnalysisFft& fft) noexcept
{
    switch (stage)
    {
        case Stage::idle: break;

        case Stage::mono: monoStep(fft); break;

        case Stage::commonSpectrum:
        case Stage::commonCrest: commonStep(fft); break;

        case Stage::kickFilter:
        case Stage::kickDecay:
        case Stage::kickCrest:
        case Stage::kickSpectrum: kickStep(fft); break;

        case Stage::snareBodySpectrum:
        case Stage::snareRingSpectrum:
        case Stage::snareRing:
        case Stage::snareDecay:
        case Stage::snareCrest: snareStep(fft); break;
    }
    // Tested after the switch, so the step that finishes the last stage already reports the end.
    return stage == Stage::idle;
}

void HitMeasurement::monoStep(AnalysisFft& fft) noexcept
{
    const float* mono = fft.hit.mono.data();
    const int end = std::min(length, position + monoChunk);
    formMono(fft, capture, position, end);
    position = end;
    if (position < length)
        return;
    capture = HitCapture(); // never read again
    // At 48 kHz this is fewer than 1920 samples. The later stages build on this minimum, such as
    // the snare spectrum that starts 3 ms in.
    if (length < samplesFor(sampleRate, 0.04))
        stage = Stage::idle; // too short: the empty results
    else if (sets & commonSet)
    {
        fft.beginSpectrum(mono, std::min(samplesFor(sampleRate, 0.2), length));
        stage = Stage::commonSpectrum;
    }
    else
        startKick(fft);
}

void HitMeasurement::commonStep(AnalysisFft& fft) noexcept
{
    const float* mono = fft.hit.mono.data();

    switch (stage)
    {
        case Stage::commonSpectrum:
            if (!fft.spectrumStep())
                break;
            // Read now, because the next beginSpectrum on the same fft starts a different
            // spectrum.
            common.share30to90 = fft.bandShareDb(30.0, 90.0, sampleRate);
            common.share90to400 = fft.bandShareDb(90.0, 400.0, sampleRate);
            common.share400to2500 = fft.bandShareDb(400.0, 2500.0, sampleRate);
            common.share2500to8000 = fft.bandShareDb(2500.0, 8000.0, sampleRate);
            common.share8kTo16k = fft.bandShareDb(8000.0, 16000.0, sampleRate);
            crest.begin(mono, length, sampleRate);
            stage = Stage::commonCrest;
            break;

        case Stage::commonCrest:
            if (!crest.step())
                break;
            common.crest = crest.result();
            startKick(fft);
            break;

        default: break;
    }
}

void HitMeasurement::kickStep(AnalysisFft& fft) noexcept
{
    const float* mono = fft.hit.mono.data();

    switch (stage)
    {
        case Stage::kickFilter:
            if (!pitch.step(fft))
                break;
            kickPitch(fft, pitch.points());
            // Measured on the low-passed copy, so the decay follows the kick's low end and not the
            // noise above it. The filter pass covered the whole length before it reported done.
            decay.begin(fft.hit.filtered.data(), length, 30.0f, sampleRate);
            stage = Stage::kickDecay;
            break;

        case Stage::kickDecay:
            if (!decay.step())
                break;
            kick.decayMs = decay.result();
            // The common stages run before the kick's, so their crest is ready here. Without them
            // it has to be measured now.
            if (sets & commonSet)
            {
                kick.crest = common.crest; // the same crestDb of the same mono hit
                startKickSpectrum(fft);
            }
            else
            {
                crest.begin(mono, length, sampleRate);
                stage = Stage::kickCrest;
            }
            break;

        case Stage::kickCrest:
            if (!crest.step())
                break;
            kick.crest = crest.result();
            startKickSpectrum(fft);
            break;

        case Stage::kickSpectrum:
            if (!fft.spectrumStep())
                break;
            kick.share30to60 = fft.bandShareDb(30.0, 60.0, sampleRate);
            kick.share60to120 = fft.bandShareDb(60.0, 120.0, sampleRate);
            kick.share200to400 = fft.bandShareDb(200.0, 400.0, sampleRate);
            kick.share2kTo5k = fft.bandShareDb(2000.0, 5000.0, sampleRate);
            startSnare(fft);
            break;

        default: break;
    }
}

void HitMeasurement::snareStep(AnalysisFft& fft) noexcept
{
    const float* mono = fft.hit.mono.data();
    const double bw = sampleRate / AnalysisFft::size;
    constexpr int lastBin = AnalysisFft::numBins - 1;

    switch (stage)
    {
        case Stage::snareBodySpectrum:
        {
            if (!fft.spectrumStep())
                break;
            // Body: the strongest bin of 120..350 Hz in the 3..60 ms spectrum,
            // refined by a parabola through the log powers.
            const double* power = fft.power.data();
            const int bodyLo = std::max(1, (int) (120.0 / bw));
            // Stops one bin short of the last so that the parabola has a right-hand neighbour to
            // read.
            const int bodyHi = std::min(lastBin - 1, (int) (350.0 / bw));
            const int o = strongestBin(power, bodyLo, bodyHi);
            if (o >= 2)
                snare.bodyHz = refinedPeakHz(power, o, bw);
            snare.share150to250 = fft.bandShareDb(150.0, 250.0, sampleRate);
            snare.share3kTo6k = fft.bandShareDb(3000.0, 6000.0, sampleRate);
            snare.share5kTo12k = fft.bandShareDb(5000.0, 12000.0, sampleRate);

            // Ring: a local maximum of 300..1200 Hz in the 60..220 ms spectrum
            // that stands at least 12 dB above the median of its neighbourhood.
            const int e = samplesFor(sampleRate, 0.06);
            // For a hit of 5760 samples at 48 kHz this is 5760 - 2880 = 2880, above the 1920 that
            // are needed; a hit of 90 ms leaves too little and skips the ring search.
            const int r = std::min(samplesFor(sampleRate, 0.22), length) - e;
            if (r >= samplesFor(sampleRate, 0.04))
            {
                fft.beginSpectrum(mono + e, r);
                stage = Stage::snareRingSpectrum;
            }
            else
                startSnareDecay(fft);
            break;
        }

        case Stage::snareRingSpectrum:
            if (!fft.spectrumStep())
                break;
            ringBest = 0.0f;
            ringBestBin = 0;
            // position now counts bins instead of samples. It starts at 1 or above because the
            // search reads the bin before it.
            position = std::max(1, (int) (300.0 / bw));
            stage = Stage::snareRing;
            break;

        case Stage::snareRing:
            if (!ringSearchStep(fft))
                break;
            // Below 12 dB both ring fields keep their reset values, so a weak maximum is not
            // reported as a ring.
            if (ringBest >= 12.0f)
            {
                snare.ringProminenceDb = ringBest;
                snare.ringHz = (float) (ringBestBin * bw);
            }
            startSnareDecay(fft);
            break;

        case Stage::snareDecay:
            if (!decay.step())
                break;
            snare.decayMs = decay.result();
            if (sets & commonSet)
            {
                snare.crest = common.crest; // the same crestDb of the same mono hit
                stage = Stage::idle;
            }
            else
            {
                crest.begin(mono, length, sampleRate);
                stage = Stage::snareCrest;
            }
            break;

        case Stage::snareCrest:
            if (!crest.step())
                break;
            snare.crest = crest.result();
            stage = Stage::idle;
            break;

        default: break;
    }
}

// Entered after the common stages or straight from the mono stage. A set that is not wanted passes
// on to the next, and startSnare ends the chain at idle.
void HitMeasurement::startKick(AnalysisFft& fft) noexcept
{
    if (!(sets & kickSet))
    {
        startSnare(fft);
        return;
    }
    // Accepts periods of 28 to 130 Hz. The cutoff of 150 Hz lies just above that range, to let the
    // fundamental through and hold back its harmonics.
    pitch.begin(fft.hit.mono.data(), length, HitBuffers::maxPoints, 28.0, 130.0, 150.0, sampleRate);
    stage = Stage::kickFilter;
}

void HitMeasurement::kickPitch(AnalysisFft& fft, int numPoints) noexcept
{
    float keptTime[HitBuffers::maxPoints];
    float keptFreq[HitBuffers::maxPoints];
    const int kept = keepEnergeticPeriods(fft.hit.points, numPoints, keptTime, keptFreq);
    // One period is not enough to tell a pitch from chance, so the pitch fields stay as reset left
    // them.
    if (kept <= 1)
        return;

    kick.pitched = true;
    kick.pitchHz = settledPitch(keptTime, keptFreq, kept);
    kick.startPitchHz = keptFreq[0];

    // Needs the settled pitch from above. Without a period above the limit there is no glide and
    // its time is left untouched.
    const int glideEnd = lastPeriodAbove(keptFreq, kept, kick.pitchHz);
    if (glideEnd >= 0)
        kick.glideTimeMs = keptTime[glideEnd];

    for (int t = 0; t < KickFeatures::numPitchTimes; ++t)
        kick.pitchAt[t] = pitchAtTime(keptTime, keptFreq, kept, KickFeatures::pitchTimesMs[t]);
}

void HitMeasurement::startKickSpectrum(AnalysisFft& fft) noexcept
{
    const float* filtered = fft.hit.filtered.data();
    const int polarityEnd = std::min(samplesFor(sampleRate, 0.04), length);
    int loudest = 0;
    for (int k = 1; k < polarityEnd; ++k)
        if (std::fabs(filtered[k]) > std::fabs(filtered[loudest]))
            loudest = k;
    // The sign of the loudest low-passed sample within the first 40 ms; using the filtered copy
    // keeps a bright click from deciding it. Silence counts as positive.
    kick.polarity = (polarityEnd > 0 && filtered[loudest] < 0.0f) ? -1 : 1;

    // Back to the unfiltered mono samples: the shares up to 5 kHz would be lost in the low-passed
    // copy.
    fft.beginSpectrum(fft.hit.mono.data(), std::min(samplesFor(sampleRate, 0.12), length));
    stage = Stage::kickSpectrum;
}

void HitMeasurement::startSnare(AnalysisFft& fft) noexcept
{
    if (!(sets & snareSet))
    {
        stage = Stage::idle;
        return;
    }
    // Leaves out the first 3 ms, where the stick's click would cover the body. The remainder is
    // positive because monoStep lets no hit under 40 ms through.
    const int s = samplesFor(sampleRate, 0.003);
    const int e = samplesFor(sampleRate, 0.06);
    fft.beginSpectrum(fft.hit.mono.data() + s, std::min(e, length) - s);
    stage = Stage::snareBodySpectrum;
}

void HitMeasurement::startSnareDecay(AnalysisFft& fft) noexcept
{
    // Taken from the full-band mono signal and for a drop of 20 dB, where the kick uses its
    // low-passed copy and 30 dB.
    decay.begin(fft.hit.mono.data(), length, 20.0f, sampleRate);
    stage = Stage::snareDecay;
}

// Searches a limited number of bins per call. position, ringBest and ringBestBin carry the search
// over to the next call, and true means that the upper end was passed.
bool HitMeasurement::ringSearchStep(AnalysisFft& fft) noexcept
{
    const double* power = fft.power.data();
    const double bw = sampleRate / AnalysisFft::size;
    constexpr int lastBin = AnalysisFft::numBins - 1;
    const int ringHi = std::min(lastBin - 1, (int) (1200.0 / bw));
    float neighbours[128];
    for (int work = 0; position <= ringHi && work < ringWorkPerStep; ++position)
    {
        const int j = position;
        ++work;
        // A bin without power never stands out (its prominence is the
        // -120 dB floor); skipping it keeps digital silence, where every
        // bin is a local maximum, from costing a median per bin.
        if (power[j - 1] > power[j] || power[j + 1] > power[j] || !(power[j] > 0.0))
            continue;
        // The neighbourhood widens with frequency: 11 bins to each side at bin 100, and no fewer
        // than 6 at low bins.
        const int reach = std::max(6, (int) (0.115 * j));
        int count = 0;
        // The four bins on each side of j are left out, since the peak's own skirt would raise the
        // median. A reach of 11 thus leaves 14 neighbours, and bin 0 is not counted.
        for (int k = j - reach; k <= j + reach && count < 128; ++k)
            if (k > 0 && k <= lastBin && std::abs(k - j) > 4)
                neighbours[count++] = (float) power[k];
        // Charges the sort to this step's budget: 14 neighbours cost 112, so a spectrum with many
        // maxima is spread over more steps.
        work += 8 * count;
        const float med = medianOf(neighbours, count);
        // A bin with 20 times the median power stands out by 13 dB, enough for a ring. The floor
        // under the median avoids a division by zero.
        const float prominence = (float) (10.0 * std::log10(std::max(1e-12, power[j] / std::max(1e-20, (double) med))));
        if (prominence > ringBest)
        {
            ringBest = prominence;
            ringBestBin = j;
        }
    }
    return position > ringHi;
}

namespace
{
// Runs one set from start to end on a local HitMeasurement; the member pointer picks which of its
// results is returned.
template <typename Result>
Result measureWhole(AnalysisFft& fft, const HitCapture& capture, int set, double sampleRate,
                    Result HitMeasurement::*result) noexcept
{
    HitMeasurement m;
    m.begin(capture, set, sampleRate);
    m.runToEnd(fft);
    return m.*result;
}
} // namespace

// Blocks until the common set is done, and overwrites the mono buffer and the spectrum of fft.
CommonFeatures commonFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    return measureWhole(fft, capture, HitMeasurement::commonSet, sampleRate, &HitMeasurement::common);
}

// Without the common set the kick stages measure the crest themselves. The filtered buffer and the
// points of fft are overwritten too.
KickFeatures kickFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    return measureWhole(fft, capture, HitMeasurement::kickSet, sampleRate, &HitMeasurement::kick);
}

// Leaves the filtered buffer and the points alone, as the snare stages do not use the pitch
// tracker.
SnareFeatures snareFeatures(AnalysisFft& fft, const HitCapture& capture, double sampleRate) noexcept
{
    return measureWhole(fft, capture, HitMeasurement::snareSet, sampleRate, &HitMeasurement::snare);
}
