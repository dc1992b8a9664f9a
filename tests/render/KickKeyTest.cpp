#include "AnalyseCommand.h"
#include "AudioFile.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
struct KickShape
{
    double hz;       // where the pitch settles
    double startHz;  // where it starts
    double glideMs;  // time constant of the fall
    double decayMs;  // amplitude time constant
    double noiseDb;  // steady white noise, dBFS (-200: none)
    bool click;      // a beater click: an impulse and 2 ms of bright noise
    double harmonic; // level of the second harmonic
    double sampleRate = 44100.0;
    int hits = 1;
    double toleranceCents = 3.0;
    bool stillGliding = false; // the key is then the body's dominant frequency, not hz
};

// A synthesised kick of known tuning: a sine gliding exponentially from
// startHz down to hz, decaying, over noise, with a click on the attack.
juce::AudioBuffer<float> kick(const KickShape& k, unsigned seed)
{
    const double spacing = 0.9;
    const int length = static_cast<int>(k.sampleRate * spacing * k.hits);
    juce::AudioBuffer<float> b(1, length);
    b.clear();
    testsig::Noise random(seed);
    const double noise = std::pow(10.0, k.noiseDb / 20.0);
    const double tau = k.glideMs / 1000.0, twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < length; ++i)
    {
        const double t = std::fmod(i / k.sampleRate, spacing);
        const double phase = twoPi * (k.hz * t + (k.startHz - k.hz) * tau * (1.0 - std::exp(-t / tau)));
        const double envelope = std::min(1.0, t / 0.001) * std::exp(-t * 1000.0 / k.decayMs);
        double x = 0.7 * envelope * (std::sin(phase) + k.harmonic * std::sin(2.0 * phase));
        if (k.click && t < 0.002)
            x += 0.4 * random.gaussian() * (1.0 - t / 0.002)
                + (i % static_cast<int>(k.sampleRate * spacing) == 0 ? 0.8 : 0.0);
        x += noise * random.gaussian();
        b.setSample(0, i, static_cast<float>(x));
    }
    return b;
}

double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// The frequency carrying most of the body's energy, measured apart from the
// tool: the peak of a plain Hann-windowed DFT of 40..200 ms after the onset
// (the first sample at a tenth of the peak), on a 0.05 Hz grid.
double bodyPeakHz(const juce::AudioBuffer<float>& audio, double sampleRate, double lowHz = 25.0,
                  double highHz = 200.0)
{
    const float* x = audio.getReadPointer(0);
    const int n = audio.getNumSamples();
    const float peak = audio.getMagnitude(0, 0, n);
    int onset = 0;
    while (onset < n && std::abs(x[onset]) < 0.1f * peak)
        ++onset;
    const int from = onset + static_cast<int>(0.04 * sampleRate);
    const int to = std::min(n, onset + static_cast<int>(0.2 * sampleRate));
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    std::vector<double> windowed;
    for (int i = from; i < to; ++i)
        windowed.push_back(x[i] * (0.5 - 0.5 * std::cos(twoPi * (i - from + 0.5) / (to - from))));
    double best = -1.0, bestHz = 0.0;
    for (double hz = lowHz; hz <= highHz; hz += 0.05)
    {
        const std::complex<double> step = std::polar(1.0, -twoPi * hz / sampleRate);
        std::complex<double> sum, phasor = 1.0;
        for (const double v : windowed)
        {
            sum += v * phasor;
            phasor *= step;
        }
        const double re = sum.real(), im = sum.imag();
        if (re * re + im * im > best)
        {
            best = re * re + im * im;
            bestHz = hz;
        }
    }
    return bestHz;
}
} // namespace

TEST(KickKey, NoteNamesAreNearestEqualTemperedWithSharps)
{
    const std::tuple<double, const char*, double> cases[] = {
        { 440.0, "A4", 0.0 },         { 43.653528929, "F1", 0.0 }, { 46.249302839, "F#1", 0.0 },
        { 27.5, "A0", 0.0 },          { 32.703195662, "C1", 0.0 }, { 30.867706328, "B0", 0.0 },
        { 261.625565301, "C4", 0.0 }, { 45.0, "F#1", -47.408 },    { 57.0, "A#1", -38.164 },
        { 16.351597831, "C0", 0.0 },  { 8.175798916, "C-1", 0.0 }, { 130.8127826, "C3", 0.0 },
    };
    for (const auto& [hz, name, cents] : cases)
    {
        const auto note = nearestNote(hz);
        EXPECT_EQ(note.name, std::string(name)) << hz;
        EXPECT_NEAR(note.cents, cents, 0.01) << hz;
    }
    // Half-way between two notes: the cents stay within +-50.
    const auto between = nearestNote(440.0 * std::pow(2.0, 0.5 / 12.0));
    EXPECT_NEAR(std::abs(between.cents), 50.0, 1e-6);
    EXPECT_EQ(nearestNote(0.0).name, std::string());
    EXPECT_EQ(nearestNote(std::nan("")).name, std::string());
}

// The key of kicks of known tuning: plain, with a fast and a slow glide,
// noise, a click, a second harmonic, several hits, other rates, a short
// decay. The analysis alone reads the slow glides up to 74 cents sharp,
// and a slow glide under a short decay several semitones sharp.
TEST(KickKey, KicksOfKnownTuningGetTheirNote)
{
    const KickShape shapes[] = {
        { 43.653528929, 150.0, 20.0, 300.0, -200.0, false, 0.0 },
        { 55.0, 200.0, 15.0, 250.0, -40.0, true, 0.0 },
        { 65.406391325, 180.0, 35.0, 350.0, -200.0, false, 0.3 },
        { 41.203444614, 160.0, 25.0, 400.0, -30.0, true, 0.2 },
        { 51.913087197, 120.0, 45.0, 500.0, -45.0, true, 0.1 },
        { 73.416191979, 220.0, 10.0, 150.0, -200.0, true, 0.0 },
        { 36.708095989, 110.0, 30.0, 600.0, -50.0, false, 0.0 },
        { 69.295657744, 200.0, 20.0, 300.0, -40.0, true, 0.2, 96000.0 },
        { 48.999429497, 140.0, 25.0, 300.0, -40.0, true, 0.0, 48000.0, 4 },
        { 57.0, 170.0, 20.0, 250.0, -40.0, true, 0.1 },
        { 98.0, 250.0, 15.0, 200.0, -40.0, true, 0.0 },
        { 61.735412657, 190.0, 30.0, 90.0, -40.0, true, 0.2 },
        { 46.249302839, 160.0, 40.0, 350.0, -26.0, true, 0.3 },
        // Still gliding when it has decayed by 26 dB (its last third of
        // periods well under its middle third): it is heard at the body's
        // pitch, not at its last periods; the analysis reads A#1.
        { 51.913087197, 130.0, 45.0, 90.0, -50.0, true, 0.1, 44100.0, 1, 50.0, true },
    };
    unsigned seed = 1;
    for (const auto& k : shapes)
    {
        const auto audio = kick(k, seed++);
        const auto summary = Analyse::summarise(audio, k.sampleRate, Mode::kick);
        const auto key = Analyse::kickKey(audio, k.sampleRate, summary);
        const double hz = key.hz;
        const double expectedHz = k.stillGliding ? bodyPeakHz(audio, k.sampleRate) : k.hz;
        const double centsOff = cents(hz, expectedHz);
        SCOPED_TRACE(juce::String(k.hz) + " Hz, the analysis says " + juce::String(summary.kickPitchHz)
                     + " Hz, the key " + juce::String(hz) + " Hz, expected " + juce::String(expectedHz)
                     + " Hz, the tail falls " + juce::String(key.tailDriftCents) + " cents");
        if (!k.stillGliding)
            EXPECT_EQ(nearestNote(hz).name, nearestNote(k.hz).name);
        EXPECT_NEAR(centsOff, 0.0, k.toleranceCents);
    }
}

// An acoustic kick: a fundamental still gliding down as it fades (the
// head's tension follows its amplitude) and two shell modes above it that
// a harder hit drives louder, up to 4 dB over the fundamental. Every layer
// keeps the fundamental's note.
TEST(KickKey, ShellModesAboveTheFundamentalDoNotTakeTheKey)
{
    const double rate = 44100.0, fundamental = 35.0, twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double shellDb[] { -12.0, -6.0, 0.0, 4.0 };
    std::vector<double> keys;
    unsigned seed = 40;
    for (const double db : shellDb)
    {
        juce::AudioBuffer<float> b(1, static_cast<int>(0.8 * rate));
        testsig::Noise random(seed++);
        const double shell = std::pow(10.0, db / 20.0);
        double phase = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double envelope = std::min(1.0, t / 0.002) * std::exp(-t / 0.25);
            phase += twoPi * fundamental * (1.0 + 0.12 * envelope * envelope) / rate;
            const double shells = std::sin(twoPi * 80.5 * t) + 0.8 * std::sin(twoPi * 94.5 * t + 1.0);
            b.setSample(0, i,
                        static_cast<float>(0.5 * envelope * std::sin(phase)
                                           + 0.5 * shell * std::min(1.0, t / 0.002) * std::exp(-t / 0.15) * shells
                                           + 0.001 * random.gaussian()));
        }
        const auto summary = Analyse::summarise(b, rate, Mode::kick);
        const double hz = Analyse::kickKeyPitch(b, rate, summary);
        const double own = bodyPeakHz(b, rate, 25.0, 50.0);
        SCOPED_TRACE(juce::String(db) + " dB shells: the analysis says " + juce::String(summary.kickPitchHz)
                     + " Hz, the key " + juce::String(hz) + " Hz, the fundamental's body peak " + juce::String(own));
        // The fundamental: its settled pitch or, while it still glides, its
        // body's; the shells lie more than an octave above.
        EXPECT_GT(cents(hz, fundamental), -10.0);
        EXPECT_LT(cents(hz, own), 50.0);
        keys.push_back(hz);
    }
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    EXPECT_LT(cents(*high, *low), 100.0);
}

// Recorded kicks from Debian's hydrogen-data: the five velocity layers of
// one drum whose pitch falls until each sample ends. Each key lies within
// 50 cents of the body's dominant frequency (the tail's last periods read
// about a semitone under it), and the layers share their note within a
// semitone.
TEST(KickKey, VelocityLayersOfARecordedKickShareTheBodysPitch)
{
    const juce::File kit("/usr/share/hydrogen/data/drumkits/GMRockKit");
    std::vector<double> keys;
    for (const char* layer : { "Softest", "Soft", "Med", "Hard", "Hardest" })
    {
        const auto file = kit.getChildFile(juce::String("Kick-") + layer + ".wav");
        AudioFile::Audio audio;
        ASSERT_EQ(AudioFile::read(file, audio), juce::String()) << file.getFullPathName();
        const auto summary = Analyse::summarise(audio.samples, audio.sampleRate, Mode::kick);
        const auto key = Analyse::kickKey(audio.samples, audio.sampleRate, summary);
        const double body = bodyPeakHz(audio.samples, audio.sampleRate);
        SCOPED_TRACE(juce::String(layer) + ": the key " + juce::String(key.hz) + " Hz, the body peak "
                     + juce::String(body) + " Hz, the tail falls " + juce::String(key.tailDriftCents) + " cents");
        EXPECT_NEAR(cents(key.hz, body), 0.0, 50.0);
        // The glide is reported: it falls by more than a semitone.
        EXPECT_GT(cents(key.glideStartHz, key.glideEndHz), 100.0);
        keys.push_back(key.hz);
    }
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    EXPECT_LT(cents(*high, *low), 100.0);
}

// The key as the window shows it.
TEST(KickKey, DescribedAsNoteCentsAndFrequency)
{
    EXPECT_EQ(describeKey(52.0), "G#1 +3 cents, 52.0 Hz");
    EXPECT_EQ(describeKey(440.0), "A4, 440.0 Hz");
    EXPECT_EQ(describeKey(45.0), "F#1 -47 cents, 45.0 Hz");
    EXPECT_EQ(describeKey(0.0), "");
}
