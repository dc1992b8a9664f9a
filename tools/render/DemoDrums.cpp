/*
 * Synthesises short stereo drum recordings by adding decaying voices into a silent buffer. A voice
 * is a closure that carries its own phase, filter and noise state, and `addHit` calls it once per
 * sample in time order, scaling the result into both channels. The pattern functions choose the
 * start times, gains, pans and seeds, and `all` pairs each finished buffer with its name and mode.
 */
#include "DemoDrums.h"
#include <cmath>
#include <cstdint>

namespace DemoDrums
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double beat = 0.5; // seconds at 120 BPM

// A small fixed-seed generator, so the noise is the same on every machine.
class Noise
{
public:
    // The seed must not be zero: the shifts and xors in `next` would keep the state at zero and
    // the output at a constant -1.
    explicit Noise(std::uint32_t seed) : state(seed) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t state;
};

juce::AudioBuffer<float> silence(double seconds)
{
    juce::AudioBuffer<float> buffer(2, static_cast<int>(seconds * sampleRate));
    buffer.clear();
    return buffer;
}

// Adds `hit` (mono) at time t, spread over the stereo field by pan -1..1.
template <typename Voice>
void addHit(juce::AudioBuffer<float>& buffer, double t, double length, float gain, float pan, Voice voice)
{
    // Hits are summed, so overlapping tails add up. The count is cut at the buffer's end, and a
    // hit starting beyond it gives a negative count and adds nothing.
    const int start = static_cast<int>(t * sampleRate);
    const int count = std::min(static_cast<int>(length * sampleRate), buffer.getNumSamples() - start);
    // Equal-power pan: the squared gains sum to gain squared. Pan 0 gives about 0.707 of the gain
    // on each side, pan 0.4 about 0.548 left and 0.837 right.
    const float left = gain * std::sqrt(0.5f * (1.0f - pan));
    const float right = gain * std::sqrt(0.5f * (1.0f + pan));
    for (int i = 0; i < count; ++i)
    {
        const float x = voice(static_cast<double>(i) / sampleRate);
        buffer.addSample(0, start + i, left * x);
        buffer.addSample(1, start + i, right * x);
    }
}

// Kick: a sine falling from 160 Hz to 52 Hz with a short click.
auto kickVoice(std::uint32_t seed)
{
    return [phase = 0.0, noise = Noise(seed)](double t) mutable
    {
        const double f = 52.0 + 108.0 * std::exp(-t * 28.0);
        // The phase is accumulated because the pitch moves; each call advances it by one sample,
        // so calls must not be skipped or repeated.
        phase += twoPi * f / sampleRate;
        const double body = std::sin(phase) * std::exp(-t * 7.0);
        const double click = noise.next() * std::exp(-t * 900.0) * 0.35;
        return static_cast<float>(body + click);
    };
}

// Snare: a 190 Hz body, a ring near 560 Hz and a band of noise.
auto snareVoice(std::uint32_t seed)
{
    return [noise = Noise(seed), lp = 0.0, last = 0.0](double t) mutable
    {
        const double body = std::sin(twoPi * 190.0 * t) * std::exp(-t * 22.0);
        const double ring = 0.25 * std::sin(twoPi * 560.0 * t) * std::exp(-t * 9.0);
        lp += 0.35 * (noise.next() - lp); // soften the top
        const double band = lp - last;    // and take away the bottom
        last = lp;
        return static_cast<float>(0.7 * body + ring + 1.6 * band * std::exp(-t * 14.0));
    };
}

// Closed hi-hat: bright noise, very short.
auto hatVoice(std::uint32_t seed)
{
    return [noise = Noise(seed), last = 0.0f](double t) mutable
    {
        const float n = noise.next();
        // The difference of neighbouring samples weakens the lows and favours the highs.
        const float bright = n - last;
        last = n;
        return static_cast<float>(bright * std::exp(-t * 60.0));
    };
}
} // namespace

juce::AudioBuffer<float> kick()
{
    // The extra half second holds the 0.05 s lead-in and the last tail: the eighth hit starts at
    // 3.55 s and ends at 4.0 s of 4.5 s.
    auto buffer = silence(8 * beat + 0.5);
    for (int i = 0; i < 8; ++i)
        addHit(buffer, 0.05 + i * beat, 0.45, i % 4 == 3 ? 0.4f : 0.5f, 0.0f,
               kickVoice(11u + static_cast<unsigned>(i)));
    return buffer;
}

juce::AudioBuffer<float> snare()
{
    auto buffer = silence(8 * beat + 0.5);
    for (int i = 0; i < 8; ++i)
        addHit(buffer, 0.05 + i * beat, 0.45, i % 2 == 0 ? 0.45f : 0.38f, 0.0f,
               snareVoice(101u + static_cast<unsigned>(i)));
    return buffer;
}

juce::AudioBuffer<float> loop()
{
    auto buffer = silence(16 * beat + 0.5);
    for (int bar = 0; bar < 4; ++bar)
    {
        const double t0 = 0.05 + bar * 4 * beat;
        // Positions are in beats from the bar's start, so 2.5 falls 1.25 s into the 2 s bar.
        for (double k : { 0.0, 2.0, 2.5 })
            addHit(buffer, t0 + k * beat, 0.45, 0.45f, 0.0f, kickVoice(300u + static_cast<unsigned>(bar * 4 + k * 2)));
        for (double s : { 1.0, 3.0 })
            addHit(buffer, t0 + s * beat, 0.45, 0.35f, 0.1f, snareVoice(500u + static_cast<unsigned>(bar * 4 + s)));
        // Eighth notes, 0.25 s apart, with the ones on the beat louder.
        for (int h = 0; h < 8; ++h)
            addHit(buffer, t0 + h * beat * 0.5, 0.2, h % 2 == 0 ? 0.16f : 0.1f, 0.4f,
                   hatVoice(700u + static_cast<unsigned>(bar * 8 + h)));
    }
    return buffer;
}

std::vector<Demo> all()
{
    std::vector<Demo> demos;
    demos.push_back({ "kick", "Kick", kick() });
    demos.push_back({ "snare", "Snare", snare() });
    demos.push_back({ "loop", "Drums", loop() });
    return demos;
}
} // namespace DemoDrums
