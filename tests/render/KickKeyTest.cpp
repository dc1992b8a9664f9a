#include "AnalyseCommand.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <cmath>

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
        const auto note = Analyse::nearestNote(hz);
        EXPECT_EQ(note.name, juce::String(name)) << hz;
        EXPECT_NEAR(note.cents, cents, 0.01) << hz;
    }
    // Half-way between two notes: the cents stay within +-50.
    const auto between = Analyse::nearestNote(440.0 * std::pow(2.0, 0.5 / 12.0));
    EXPECT_NEAR(std::abs(between.cents), 50.0, 1e-6);
    EXPECT_EQ(Analyse::nearestNote(0.0).name, juce::String());
    EXPECT_EQ(Analyse::nearestNote(std::nan("")).name, juce::String());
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
        // Still gliding when it has decayed by 26 dB: the analysis reads A#1.
        { 51.913087197, 130.0, 45.0, 90.0, -50.0, true, 0.1, 44100.0, 1, 8.0 },
    };
    unsigned seed = 1;
    for (const auto& k : shapes)
    {
        const auto audio = kick(k, seed++);
        const auto summary = Analyse::summarise(audio, k.sampleRate, Mode::kick);
        const double hz = Analyse::kickKeyPitch(audio, k.sampleRate, summary);
        const auto expected = Analyse::nearestNote(k.hz);
        const auto found = Analyse::nearestNote(hz);
        const double centsOff = 1200.0 * std::log2(hz / k.hz);
        SCOPED_TRACE(juce::String(k.hz) + " Hz, the analysis says " + juce::String(summary.kickPitchHz)
                     + " Hz, the key " + juce::String(hz) + " Hz");
        EXPECT_EQ(found.name, expected.name);
        EXPECT_NEAR(centsOff, 0.0, k.toleranceCents);
    }
}
