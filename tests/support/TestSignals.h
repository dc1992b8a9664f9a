#pragma once
// Synthetic material and simple measurements for the tests and benchmarks.
// One argument order throughout: sample rate, frequency, length, amplitude,
// then what is particular to the signal. Deterministic: the noise comes
// from fixed-seed generators of our own, the same on every machine and
// standard library.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace testsig
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 6.283185307179586476925286766559;

// Deterministic white noise. The default stream is a 32-bit linear
// congruential generator; the analysis material keeps the xorshift stream
// its seeds and pinned measurements were chosen with.
class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed ? seed : 1u) {}

    static Noise xorshift(uint32_t seed)
    {
        Noise n(seed);
        n.shift = true;
        return n;
    }

    // 32 fresh bits. The xorshift stream's top bit is flipped so that the
    // signed readings below are its historic state / 2^31 - 1.
    uint32_t bits()
    {
        if (shift)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state ^ 0x80000000u;
        }
        state = state * 1664525u + 1013904223u;
        return state;
    }

    // Uniform in [-1, 1).
    float next() { return static_cast<float>(static_cast<int32_t>(bits())) / 2147483648.0f; }
    double nextDouble() { return static_cast<double>(static_cast<int32_t>(bits())) / 2147483648.0; }

    // Uniform in [0, 1), from the top 24 bits.
    double unit() { return static_cast<double>(bits() >> 8) / 16777216.0; }

    // Uniform in 0 .. n - 1.
    int below(int n) { return static_cast<int>((bits() >> 8) % static_cast<uint32_t>(n)); }

    // Normal, mean 0 and deviation 1 (Box-Muller, one value per two draws).
    double gaussian()
    {
        const double u = 1.0 - unit(); // in (0, 1]
        return std::sqrt(-2.0 * std::log(u)) * std::cos(twoPi * unit());
    }

private:
    uint32_t state;
    bool shift = false;
};

inline int samples(double sampleRate, double seconds) { return (int) std::lround(sampleRate * seconds); }

inline std::vector<float> sine(double sampleRate, double hz, size_t n, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * double(i) / sampleRate + phase));
    return v;
}

// Uniform white noise in [-amplitude, amplitude].
inline std::vector<float> noise(size_t n, double amplitude, uint32_t seed)
{
    std::vector<float> v(n);
    Noise source(seed);
    for (auto& x : v)
        x = static_cast<float>(amplitude * (2.0 * source.unit() - 1.0));
    return v;
}

// Amplitude of the component at hz in x[start..end), by projection on sine
// and cosine (start..end should span whole periods or many of them).
inline double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, size_t start, size_t end)
{
    double s = 0.0, c = 0.0;
    const double w = 2.0 * pi * hz / sampleRate;
    for (size_t i = start; i < end; ++i)
    {
        s += x[i] * std::sin(w * double(i));
        c += x[i] * std::cos(w * double(i));
    }
    const double n = double(end - start);
    return 2.0 * std::sqrt(s * s + c * c) / n;
}

inline double toDb(double g) { return 20.0 * std::log10(g); }

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Decaying noise bursts every 250 ms: drum-like material that keeps the
// dynamics stages moving.
inline Stereo drumStream(double sampleRate, size_t n, uint32_t seed)
{
    Stereo s(n);
    Noise noise(seed);
    const size_t period = static_cast<size_t>(0.25 * sampleRate);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double(i % period) / sampleRate;
        const float env = static_cast<float>(0.9 * std::exp(-t * 30.0));
        const float body = static_cast<float>(std::sin(2.0 * pi * 70.0 * double(i) / sampleRate));
        s.l[i] = env * (0.6f * body + 0.4f * noise.next());
        s.r[i] = env * (0.5f * body + 0.5f * noise.next());
    }
    return s;
}

// A sine burst of the given frequency, amplitude and decay time constant.
inline std::vector<float> toneBurst(double sampleRate, double hz, double seconds, double amplitude, double tau)
{
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        x[k] = (float) (amplitude * std::exp(-t / tau) * std::sin(twoPi * hz * t));
    }
    return x;
}

// A kick whose pitch falls from startHz to endHz: f(t) = end + (start - end) e^(-t / glideTau).
inline double sweepHz(double t, double startHz, double endHz, double glideTau)
{
    return endHz + (startHz - endHz) * std::exp(-t / glideTau);
}

inline std::vector<float> sweepKick(double sampleRate, double startHz, double endHz, double glideTau, double seconds,
                                    double amplitude, double tau)
{
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        const double phase = twoPi * (endHz * t + (startHz - endHz) * glideTau * (1.0 - std::exp(-t / glideTau)));
        x[k] = (float) (amplitude * std::exp(-t / tau) * std::sin(phase));
    }
    return x;
}

// A snare: decaying body tone, decaying noise, optional long ring tone.
inline std::vector<float> snareHit(double sampleRate, double bodyHz, double ringHz, double ringAmplitude,
                                   double bodyAmplitude, uint32_t seed, double seconds = 0.3)
{
    Noise noise = Noise::xorshift(seed);
    std::vector<float> x((size_t) samples(sampleRate, seconds));
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = k / sampleRate;
        double v = 0.3 * std::exp(-t / 0.05) * noise.next();
        v += bodyAmplitude * std::exp(-t / 0.04) * std::sin(twoPi * bodyHz * t);
        if (ringAmplitude > 0.0)
            v += ringAmplitude * std::exp(-t / 0.3) * std::sin(twoPi * ringHz * t);
        x[k] = (float) v;
    }
    return x;
}

// Places hits into silence: each hit starts at its time in seconds.
inline std::vector<float> arrange(double sampleRate, double totalSeconds,
                                  const std::vector<std::pair<double, std::vector<float>>>& hits)
{
    std::vector<float> out((size_t) samples(sampleRate, totalSeconds), 0.0f);
    for (const auto& [time, hit] : hits)
    {
        const size_t at = (size_t) samples(sampleRate, time);
        for (size_t k = 0; k < hit.size() && at + k < out.size(); ++k)
            out[at + k] += hit[k];
    }
    return out;
}

// A stereo drum part, the same music at every rate: kicks, snares panned a
// little right, hats with their own noise per channel, a flam (two hits 25 ms
// apart, one capture), a pair 55 ms apart (two captures), hits cut short by
// the next one, and a last kick still ringing when the signal ends.
inline Stereo drumPart(double sampleRate, double seconds)
{
    Stereo out((size_t) samples(sampleRate, seconds));
    const auto add = [&](double time, const std::vector<float>& hit, float gainL, float gainR)
    {
        const size_t at = (size_t) samples(sampleRate, time);
        for (size_t k = 0; k < hit.size() && at + k < out.size(); ++k)
        {
            out.l[at + k] += gainL * hit[k];
            out.r[at + k] += gainR * hit[k];
        }
    };
    uint32_t seed = 11;
    for (double bar = 0.0; bar + 2.0 <= seconds; bar += 2.0)
    {
        const int n = (int) (bar / 2.0);
        const double level = 0.6 + 0.1 * (n % 4);
        add(bar, sweepKick(sampleRate, 120.0 - 5.0 * (n % 3), 50.0, 0.03, 0.45, level, 0.12), 1.0f, 1.0f);
        add(bar + 0.75, sweepKick(sampleRate, 100.0, 45.0, 0.02, 0.3, 0.7, 0.08), 1.0f, 0.9f);
        add(bar + 1.0, sweepKick(sampleRate, 110.0, 55.0, 0.04, 0.2, 0.8, 0.1), 1.0f, 1.0f);
        add(bar + 0.5, snareHit(sampleRate, 190.0 + 5.0 * n, 680.0, 0.06, 0.5, ++seed, 0.35), 0.8f, 1.0f);
        add(bar + 1.5, snareHit(sampleRate, 200.0, 0.0, 0.0, 0.4, ++seed), 0.8f, 1.0f);
        add(bar + 1.525, snareHit(sampleRate, 200.0, 0.0, 0.0, 0.5, ++seed), 0.8f, 1.0f); // flam
        add(bar + 1.78, snareHit(sampleRate, 230.0, 900.0, 0.1, 0.3, ++seed, 0.12), 0.9f, 0.7f);
        add(bar + 1.835, snareHit(sampleRate, 210.0, 900.0, 0.1, 0.4, ++seed, 0.2), 0.7f, 0.9f);
        for (int h = 0; h < 8; ++h)
        {
            const double t = bar + 0.25 * h + 0.125;
            Noise noise = Noise::xorshift(++seed);
            std::vector<float> hatL((size_t) samples(sampleRate, 0.05)), hatR(hatL.size());
            for (size_t k = 0; k < hatL.size(); ++k)
            {
                const double e = 0.15 * std::exp(-(double) k / (sampleRate * 0.01));
                hatL[k] = (float) (e * noise.next());
                hatR[k] = (float) (e * noise.next());
            }
            add(t, hatL, 1.0f, 0.0f);
            add(t, hatR, 0.0f, 1.0f);
        }
    }
    add(seconds - 0.08, sweepKick(sampleRate, 120.0, 50.0, 0.03, 0.45, 0.9, 0.12), 1.0f, 1.0f);
    return out;
}
} // namespace testsig
