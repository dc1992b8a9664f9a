#include "KickKey.h"
#include "AnalysisFft.h"
#include "HitBuffers.h"
#include "HitFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

NoteName nearestNote(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return {};
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // MIDI numbering: A4 = 69, C4 = 60, C-1 = 0.
    const double semitones = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double nearest = std::round(semitones);
    const int number = static_cast<int>(nearest);
    const int octave = static_cast<int>(std::floor(number / 12.0)) - 1;
    const int pitchClass = ((number % 12) + 12) % 12;
    double cents = 100.0 * (semitones - nearest);
    if (std::abs(cents) < 0.005)
        cents = 0.0;
    return { names[pitchClass] + std::to_string(octave), cents };
}

std::string describeKey(double hz)
{
    const NoteName note = nearestNote(hz);
    if (note.name.empty())
        return {};
    const long cents = std::lround(note.cents);
    char text[64];
    if (cents == 0)
        std::snprintf(text, sizeof text, "%s, %.1f Hz", note.name.c_str(), hz);
    else
        std::snprintf(text, sizeof text, "%s %+ld cents, %.1f Hz", note.name.c_str(), cents, hz);
    return text;
}

namespace
{
double centsBetween(double lowHz, double highHz) { return 1200.0 * std::log2(highHz / lowHz); }

double median(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

// The lowest partial of the body that carries a substantial share of its
// energy. The body is 40..200 ms into the key window: past the beater and
// the fastest part of the glide, before the tail; four periods at 25 Hz. Its
// Hann-windowed power on a 5-cent grid from 25 Hz up; a peak within 6 dB
// of the strongest counts (a quarter of its energy or more), so shell modes
// a few dB over a low fundamental do not take the key, while a weak hum or
// rumble below the drum does not either. The peak is refined by a parabola
// through its neighbours. 0 when the body is too short to tell.
double bodyFundamental(const float* mono, int n, double sampleRate, double guide)
{
    const int from = static_cast<int>(0.04 * sampleRate);
    const int to = std::min(n, static_cast<int>(0.2 * sampleRate));
    if (to - from < static_cast<int>(0.05 * sampleRate))
        return 0.0;
    const double twoPi = 2.0 * 3.14159265358979323846;
    std::vector<double> windowed(static_cast<size_t>(to - from));
    for (size_t i = 0; i < windowed.size(); ++i)
        windowed[i] = mono[from + static_cast<int>(i)]
            * (0.5 - 0.5 * std::cos(twoPi * (static_cast<double>(i) + 0.5) / static_cast<double>(windowed.size())));

    constexpr double stepCents = 5.0;
    const double ratio = std::pow(2.0, stepCents / 1200.0);
    const double lowest = 25.0, highest = std::max(250.0, 2.0 * guide);
    std::vector<double> hz, db;
    for (double f = lowest; f <= highest; f *= ratio)
    {
        // A rotating phasor: one complex multiply a sample.
        const double w = twoPi * f / sampleRate;
        const double c = std::cos(w), s = std::sin(w);
        double re = 0.0, im = 0.0, pr = 1.0, pj = 0.0;
        for (const double v : windowed)
        {
            re += v * pr;
            im -= v * pj;
            const double next = pr * c - pj * s;
            pj = pr * s + pj * c;
            pr = next;
        }
        hz.push_back(f);
        db.push_back(10.0 * std::log10(re * re + im * im + 1e-30));
    }
    const double strongest = *std::max_element(db.begin(), db.end());
    for (size_t i = 1; i + 1 < db.size(); ++i)
    {
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1] && db[i] >= strongest - 6.0))
            continue;
        const double curve = db[i - 1] - 2.0 * db[i] + db[i + 1];
        const double offset = curve < 0.0 ? std::clamp(0.5 * (db[i - 1] - db[i + 1]) / curve, -0.5, 0.5) : 0.0;
        return hz[i] * std::pow(ratio, offset);
    }
    return 0.0;
}
} // namespace

// A key names the fundamental as a listener hears it. The analysis' pitch
// (the median of the periods from 40 ms on) serves the plug-in's body
// shaping but reads sharp while a glide runs, and on acoustic kicks it can
// sit on a shell mode above the fundamental. So the fundamental is found
// in the body's spectrum first (bodyFundamental), and the loudest hit is
// tracked again, low-passed just above it.
//  - A tail that has settled is the note, as on synthesised kicks: the
//    median of the last third of its periods while it rings above -26 dB
//    lies within 35 cents of the middle third's (synthesised kicks with a
//    glide under a third of their decay time settle to within 27 cents;
//    the recorded kicks measured still fall 45 to 55 cents there).
//  - A kick still gliding when it fades (recorded kicks fall until the
//    sample ends) is heard at the pitch carrying the body's energy, not at
//    its last, quietest periods, which read up to two semitones flat: the
//    key is then the body's fundamental itself.
KickKey kickKey(const float* mono, int n, double sampleRate, const AnalysisSummary& summary)
{
    KickKey key;
    const double guide = summary.kickPitchHz;
    if (!(guide > 0.0) || n < 1)
        return key;

    const double body = bodyFundamental(mono, n, sampleRate, guide);
    key.fundamentalHz = body;
    const double centre = body > 0.0 ? body : guide;
    auto fft = std::make_unique<AnalysisFft>();
    // Periods from 0.4 to 2.5 times the fundamental count: the settled
    // note can lie well below the body's pitch, the glide's start above it.
    const int count =
        trackPitch(*fft, mono, n, HitBuffers::maxPoints, 0.4 * centre, 2.5 * centre, 1.6 * centre, sampleRate);
    float loudestCycle = 0.0f;
    for (int i = 0; i < count; ++i)
        loudestCycle = std::max(loudestCycle, fft->hit.points[i].cyclePeak);

    // The hit's own periods: from the attack until it has decayed by 26 dB,
    // or until the pitch jumps up again (the next hit).
    std::vector<float> ringing;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = fft->hit.points[i];
        if (p.timeMs < 5.0f)
            continue;
        if (p.cyclePeak < 0.05f * loudestCycle)
        {
            if (!ringing.empty())
                break;
            continue;
        }
        if (!ringing.empty() && p.frequencyHz > 1.08f * ringing.back())
            break;
        ringing.push_back(p.frequencyHz);
    }
    key.hz = centre;
    if (ringing.size() < 4)
        return key;

    const auto third = static_cast<std::ptrdiff_t>(std::max<size_t>(3, ringing.size() / 3));
    const auto tail = ringing.end() - third;
    const double settled = median({ tail, ringing.end() });
    bool steady = body <= 0.0; // too few periods to tell: the body decides when it is known
    if (tail - ringing.begin() >= third)
    {
        key.tailDriftCents = centsBetween(settled, median({ tail - third, tail }));
        // A kick's pitch falls: a tail above the body's fundamental is the
        // tracker on something else (a short, noisy ring), not the note.
        steady = body <= 0.0 || (key.tailDriftCents <= 35.0 && centsBetween(body, settled) <= 25.0);
    }
    if (steady)
        key.hz = settled;

    if (ringing.size() >= 6)
    {
        const double start = median({ ringing.begin(), ringing.begin() + 3 });
        const double end = median({ ringing.end() - 3, ringing.end() });
        if (std::abs(centsBetween(end, start)) > 100.0)
        {
            key.glideStartHz = start;
            key.glideEndHz = end;
        }
    }
    return key;
}
