#include "TruePeakLimiter.h"
#include "LoudnessTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace loudtest;

namespace
{
TruePeakLimiter makeLimiter(double rate, float ceilingDb, float releaseMs)
{
    TruePeakLimiter lim;
    lim.prepare(rate);
    lim.redesign(ceilingDb, releaseMs);
    return lim;
}

void runLimiter(TruePeakLimiter& lim, std::vector<float>& l, std::vector<float>& r, int chunk = 32)
{
    const int n = static_cast<int>(l.size());
    for (int i = 0; i < n; i += chunk)
        lim.process(l.data() + i, r.data() + i, std::min(chunk, n - i));
}

struct Signal
{
    std::string name;
    std::vector<float> l, r;
    double floorDb; // the true peak stays within this of the ceiling
};

// Loud material of every kind the limiter has to hold. Content close to
// Nyquist is read conservatively (meters of different designs disagree
// there), so it may end up a little further below the ceiling.
std::vector<Signal> loudSignals(double rate, int n)
{
    std::vector<Signal> s;
    s.push_back({ "sine 1 kHz x4", sine(rate, 1000.0, n, 4.0), sine(rate, 1000.0, n, 4.0, 1.0), -0.1 });
    s.push_back({ "sine near fs/4", sine(rate, rate * 0.2499, n, 2.0), sine(rate, rate * 0.2499, n, 1.0), -0.2 });
    s.push_back({ "sine near Nyquist", sine(rate, rate * 0.45, n, 1.5), sine(rate, rate * 0.43, n, 1.5, 0.3), -4.0 });
    s.push_back({ "sine at 0.49 x rate", sine(rate, rate * 0.49, n, 1.5), sine(rate, rate * 0.49, n, 1.5, 0.3), -4.0 });
    std::vector<float> sq(static_cast<size_t>(n)), sq2(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        sq[static_cast<size_t>(i)] = (i / 240) % 2 ? 3.0f : -3.0f;
        sq2[static_cast<size_t>(i)] = (i / 7) % 2 ? 1.0f : -1.0f;
    }
    s.push_back({ "square waves", sq, sq2, -1.0 });
    s.push_back({ "full-scale noise", noise(n, 1.0, 11), noise(n, 1.0, 12), -1.0 });
    s.push_back({ "loud noise", noise(n, 8.0, 13), noise(n, 8.0, 14), -1.0 });
    s.push_back(
        { "loud noise below 0.35 x rate", lowpass(noise(n, 4.0, 16), 0.35), lowpass(noise(n, 4.0, 17), 0.35), -0.3 });
    // Drum hits: a sharp click into a decaying low sine, every 150 ms, rising.
    std::vector<float> dl(static_cast<size_t>(n)), dr(static_cast<size_t>(n));
    const auto nz = lowpass(noise(n, 1.0, 15), 0.35);
    const int period = static_cast<int>(0.15 * rate);
    for (int i = 0; i < n; ++i)
    {
        const int t = i % period;
        const double amp = 0.5 + 3.0 * (i / period) / (n / period + 1.0);
        const double env = std::exp(-t / (0.05 * rate));
        const double click = std::exp(-t / (0.002 * rate));
        dl[static_cast<size_t>(i)] =
            static_cast<float>(amp * (env * std::sin(2 * pi * 55.0 * t / rate) + click * nz[static_cast<size_t>(i)]));
        dr[static_cast<size_t>(i)] =
            static_cast<float>(amp * (env * std::sin(2 * pi * 55.0 * t / rate) - click * nz[static_cast<size_t>(i)]));
    }
    s.push_back({ "drum hits", dl, dr, -0.3 });
    return s;
}
} // namespace

TEST(TruePeakLimiter, LatencyIsWindowPlusSix)
{
    // The detector's delay D comes out of the 2 ms window, never on top of
    // the latency: the hold and average run over e + 7 - D samples.
    struct Case
    {
        double rate;
        int window, halfLength, hold;
    } cases[] = { { 48000.0, 96, 32, 69 },    { 44100.0, 88, 32, 61 }, { 96000.0, 192, 32, 165 },
                  { 192000.0, 384, 32, 357 }, { 8000.0, 16, 12, 9 },   { 384000.0, 768, 32, 741 },
                  { 1000.0, 2, 1, 1 } };
    for (const auto& c : cases)
    {
        TruePeakLimiter lim = makeLimiter(c.rate, 0.0f, 50.0f);
        EXPECT_EQ(lim.getWindow(), c.window);
        EXPECT_EQ(lim.getLatency(), c.window + 6);
        EXPECT_EQ(lim.getHalfLength(), c.halfLength) << c.rate;
        EXPECT_EQ(lim.getHoldLength(), c.hold) << c.rate;
        std::vector<float> l(2000, 0.0f), r(2000, 0.0f);
        l[10] = 0.25f;
        r[10] = -0.125f;
        runLimiter(lim, l, r, 17);
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ(l[static_cast<size_t>(i)], i == 10 + c.window + 6 ? 0.25f : 0.0f) << i;
            ASSERT_EQ(r[static_cast<size_t>(i)], i == 10 + c.window + 6 ? -0.125f : 0.0f) << i;
        }
    }
}

TEST(TruePeakLimiter, NoSampleAboveTheCeilingAndTruePeaksHeld)
{
    // Every sample stays at or below the ceiling. True peaks, measured here
    // with 16 points per sample from a long windowed sinc and with a
    // BS.1770-style 4x meter, stay within 0.1 dB over the ceiling (the
    // limiter aims at 0.995 x ceiling) and within each signal's floor under
    // it, at every rate.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int n = static_cast<int>(0.25 * rate);
        for (float ceilingDb : { 0.0f, -1.0f, -3.0f, -6.5f })
            for (auto s : loudSignals(rate, n))
            {
                TruePeakLimiter lim = makeLimiter(rate, ceilingDb, 80.0f);
                const float ceiling = lim.getCeiling();
                runLimiter(lim, s.l, s.r, 29);
                float peak = 0.0f;
                for (int i = 0; i < n; ++i)
                    peak = std::max(
                        { peak, std::fabs(s.l[static_cast<size_t>(i)]), std::fabs(s.r[static_cast<size_t>(i)]) });
                EXPECT_LE(peak, ceiling) << s.name << " at " << ceilingDb << " dB, " << rate << " Hz";
                if (ceilingDb != -1.0f && rate != 48000.0)
                    continue;
                // The signals stop while loud: leave out the ringing of the cut.
                const int end = n - 256;
                const double tp = dB(std::max(truePeak(s.l, 0, end), truePeak(s.r, 0, end))) - ceilingDb;
                const double bs =
                    dB(std::max(truePeakBs1770(s.l, rate, end), truePeakBs1770(s.r, rate, end))) - ceilingDb;
                EXPECT_LE(tp, 0.1) << s.name << " at " << ceilingDb << " dB, " << rate << " Hz";
                EXPECT_LE(bs, 0.1) << s.name << " at " << ceilingDb << " dB, " << rate << " Hz";
                EXPECT_GT(tp, s.floorDb) << s.name << " at " << rate
                                         << " Hz: the limiter holds the peak at the ceiling, not far below";
            }
    }
}

TEST(TruePeakLimiter, FullScaleSineSettlesAtTheCeiling)
{
    // Full-scale 1 kHz sine, ceiling -1 dB: samples at most 0.891, true peaks
    // at 0.995 x 0.891 once the gain has settled.
    TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, 80.0f);
    auto l = sine(48000.0, 1000.0, 48000, 1.0, 0.4), r = l;
    runLimiter(lim, l, r);
    const double tp = truePeak(l, 24000, 48000 - 256);
    EXPECT_NEAR(tp, 0.995 * std::pow(10.0, -1.0 / 20.0), 0.002);
    for (float v : l)
        ASSERT_LE(std::fabs(v), 0.8912509f);
}

TEST(TruePeakLimiter, SilenceKeepsUnityGain)
{
    TruePeakLimiter lim = makeLimiter(48000.0, 0.0f, 80.0f);
    std::vector<float> l(10000, 0.0f), r(10000, 0.0f);
    runLimiter(lim, l, r);
    EXPECT_EQ(lim.getGain(), 1.0f);
    for (float v : l)
        ASSERT_EQ(v, 0.0f);
}

TEST(TruePeakLimiter, ReleaseBelowOneMsActsAsOneMs)
{
    auto render = [](float releaseMs)
    {
        TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, releaseMs);
        std::vector<float> l = sine(48000.0, 200.0, 9600, 0.3);
        for (int i = 2000; i < 2400; ++i)
            l[static_cast<size_t>(i)] *= 10.0f; // a loud burst, then recovery
        std::vector<float> r = l;
        runLimiter(lim, l, r);
        return std::make_pair(l, lim.getReleaseCoef());
    };
    const auto one = render(1.0f);
    for (float ms : { 0.0f, 0.5f, -20.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        const auto got = render(ms);
        EXPECT_EQ(got.second, one.second) << ms;
        EXPECT_EQ(got.first, one.first) << ms;
    }
    EXPECT_NE(render(100.0f).first, one.first);
    EXPECT_NEAR(one.second, 1.0 - std::exp(-1.0 / 48.0), 1e-6);
}

TEST(TruePeakLimiter, ReleaseRecoversWithItsTimeConstant)
{
    // After a burst pulls the gain down, quiet material lets it recover
    // towards 1 by the one-pole: (1 - g) shrinks by exp(-1) per release time.
    TruePeakLimiter lim = makeLimiter(48000.0, 0.0f, 20.0f);
    std::vector<float> l(400, 0.0f);
    for (int i = 100; i < 400; ++i)
        l[static_cast<size_t>(i)] = (i % 2 ? 4.0f : -4.0f);
    auto r = l;
    runLimiter(lim, l, r);
    ASSERT_LT(lim.getGain(), 0.3f);
    // Quiet: once hold and average have passed, only the release acts.
    std::vector<float> ql(300, 0.0f), qr(300, 0.0f);
    runLimiter(lim, ql, qr);
    const float g0 = lim.getGain();
    ql.assign(960, 0.0f);
    qr.assign(960, 0.0f);
    runLimiter(lim, ql, qr);
    EXPECT_NEAR((1.0f - lim.getGain()) / (1.0f - g0), std::exp(-1.0), 0.01);
}

TEST(TruePeakLimiter, ReleaseReachesUnityAtEveryRate)
{
    // After a burst the gain comes all the way back to exactly 1, however
    // small each release step is against float rounding near 1 (slow
    // releases at high rates), and quiet material then passes untouched.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 768000.0 })
        for (float releaseMs : { 1.0f, 80.0f, 1000.0f })
        {
            TruePeakLimiter lim = makeLimiter(rate, -1.0f, releaseMs);
            std::vector<float> l = noise(static_cast<int>(0.02 * rate), 4.0, 5), r = l;
            runLimiter(lim, l, r, 256);
            ASSERT_LT(lim.getGain(), 0.5f);
            // 20 release times bring 1 - gain below 1e-8 of where it was.
            const int quiet = static_cast<int>(0.02 * releaseMs * rate) + lim.getLatency();
            std::vector<float> ql(4096, 0.0f), qr(4096, 0.0f);
            for (int done = 0; done < quiet; done += 4096)
                runLimiter(lim, ql, qr, 4096);
            EXPECT_EQ(lim.getGain(), 1.0f) << rate << " Hz, " << releaseMs << " ms";
            const auto in = sine(rate, 440.0, 8192, 0.5);
            auto sl = in, sr = in;
            runLimiter(lim, sl, sr, 8192);
            const int delay = lim.getLatency();
            for (int i = delay; i < 8192; ++i)
                ASSERT_EQ(sl[static_cast<size_t>(i)], in[static_cast<size_t>(i - delay)])
                    << rate << " Hz, " << releaseMs << " ms, sample " << i;
        }
}

TEST(TruePeakLimiter, NonFiniteInputNeverEscapes)
{
    TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, 50.0f);
    auto l = sine(48000.0, 300.0, 24000, 0.5), r = l;
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[200] = std::numeric_limits<float>::infinity();
    l[300] = -std::numeric_limits<float>::infinity();
    runLimiter(lim, l, r);
    for (int i = 0; i < 24000; ++i)
    {
        ASSERT_TRUE(std::isfinite(l[static_cast<size_t>(i)]) && std::isfinite(r[static_cast<size_t>(i)])) << i;
        ASSERT_LE(std::fabs(l[static_cast<size_t>(i)]), lim.getCeiling());
    }
    // The gain recovers: the sine returns at its own level.
    EXPECT_NEAR(*std::max_element(l.begin() + 23000, l.end()), 0.5f, 0.01f);
}

namespace
{
// The limiter as plainly as it can be written, reading in double: the
// signal at twice the rate from the limiter's half-sample filter, eight points per interval from there (8 taps, beta 6), four
// meter-style points from 16 samples (beta 5), the reading raised by the
// difference of the two, the held minimum a scan over the last W needs, the
// box a ring of W, the output the input e + 6 samples back.
struct PlainLimiter
{
    int K, D, W, L;
    float ceiling, threshold, keep;
    std::vector<double> half;
    double step[4][8] = {}, meter[4][16] = {};
    float g = 1.0f;

    explicit PlainLimiter(const TruePeakLimiter& lim)
        : K(lim.getHalfLength())
        , D(lim.getDetectorDelay())
        , W(lim.getHoldLength())
        , L(lim.getLatency())
        , ceiling(lim.getCeiling())
        , threshold(lim.getThreshold())
        , keep(1.0f - lim.getReleaseCoef())
    {
        auto taps = [](double* c, int n, double offset, double beta)
        {
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += c[k] = kaiserSinc(offset - (k - n / 2 + 1), n / 2, beta);
            for (int k = 0; k < n; ++k)
                c[k] /= sum;
        };
        // The half-sample filter's own design is checked on its response
        // (HalfSampleFilterReadsTrue); here it is taken as it is.
        for (int k = 0; k < 2 * K; ++k)
            half.push_back(lim.halfTap(k < K ? k : 2 * K - 1 - k));
        for (int j = 1; j < 4; ++j)
        {
            taps(step[j], 8, j / 4.0, 6.0);
            taps(meter[j], 16, j / 4.0, 5.0);
        }
    }

    void process(std::vector<float>& l, std::vector<float>& r)
    {
        const int n = static_cast<int>(l.size());
        const std::vector<float>* in[2] = { &l, &r };
        auto x = [&](int c, int i) { return i >= 0 && i < n ? double((*in[c])[static_cast<size_t>(i)]) : 0.0; };
        std::vector<double> mid[2];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                double a = 0.0; // half-way between x[i] and x[i + 1]
                for (int k = 0; k < 2 * K; ++k)
                    a += half[static_cast<size_t>(k)] * x(c, i - K + 1 + k);
                mid[c].push_back(a);
            }
        auto z = [&](int c, int m) { // the doubled signal
            if (m % 2 == 0)
                return x(c, m / 2);
            const int i = (m - 1) / 2;
            return i >= 0 && i < n ? mid[c][static_cast<size_t>(i)] : 0.0;
        };
        std::vector<float> need;
        std::vector<float> avg(static_cast<size_t>(W), 1.0f);
        double sum = W;
        float u = 0.0f;
        std::vector<float> outL(l.size()), outR(r.size());
        for (int t = 0; t < n; ++t)
        {
            const int q = t - D;
            double exact = 0.0, metered = 0.0;
            for (int c = 0; c < 2; ++c)
            {
                exact = std::max({ exact, std::fabs(x(c, q)), std::fabs(z(c, 2 * q + 1)) });
                metered = std::max(metered, std::fabs(x(c, q)));
                for (int j = 1; j < 4; ++j)
                {
                    for (int h = 0; h < 2; ++h)
                    {
                        double a = 0.0;
                        for (int k = 0; k < 8; ++k)
                            a += step[j][k] * z(c, 2 * q + h - 3 + k);
                        exact = std::max(exact, std::fabs(a));
                    }
                    double m = 0.0;
                    for (int k = 0; k < 16; ++k)
                        m += meter[j][k] * x(c, q - 7 + k);
                    metered = std::max(metered, std::fabs(m));
                }
            }
            const double tp = std::max(exact, metered) + std::fabs(exact - metered);
            need.push_back(tp > threshold ? static_cast<float>(threshold / tp) : 1.0f);
            float held = 1.0f;
            for (int k = std::max(0, t - W + 1); k <= t; ++k)
                held = std::min(held, need[static_cast<size_t>(k)]);
            sum += static_cast<double>(held) - avg[static_cast<size_t>(t % W)];
            avg[static_cast<size_t>(t % W)] = held;
            u *= keep;
            u = u < 1e-8f ? 0.0f : u;
            u = std::max(u, static_cast<float>(1.0 - sum / W));
            g = 1.0f - u;
            outL[static_cast<size_t>(t)] = std::clamp(static_cast<float>(g * x(0, t - L)), -ceiling, ceiling);
            outR[static_cast<size_t>(t)] = std::clamp(static_cast<float>(g * x(1, t - L)), -ceiling, ceiling);
        }
        l = outL;
        r = outR;
    }
};

// Loud drum-like bursts with quiet gaps, so the limiter keeps starting,
// holding and releasing.
void bursts(double rate, int n, std::vector<float>& l, std::vector<float>& r)
{
    l = noise(n, 1.0, 21);
    r = lowpass(noise(n, 1.0, 22), 0.2);
    const int period = static_cast<int>(0.05 * rate) + 7;
    for (int i = 0; i < n; ++i)
    {
        const int t = i % period;
        const float env = static_cast<float>((0.3 + 4.0 * ((i / period) % 3)) * std::exp(-t / (0.004 * rate)));
        l[static_cast<size_t>(i)] *= env;
        r[static_cast<size_t>(i)] *= env;
    }
}
} // namespace

TEST(TruePeakLimiter, HalfSampleFilterReadsTrue)
{
    // The value half-way between samples, for a sine of frequency f: within
    // 0.4 % of the truth below 0.4 x the rate (so ordinary material is held
    // at the ceiling, not under it) and within 13 % up to 0.49 x.
    TruePeakLimiter lim;
    lim.prepare(48000.0);
    const int K = lim.getHalfLength();
    ASSERT_EQ(K, TruePeakLimiter::maxHalfLength);
    double worstLow = 0.0, worstHigh = 0.0;
    for (double f = 0.0; f <= 0.49; f += 0.0005)
    {
        double gain = 0.0;
        for (int k = 0; k < K; ++k)
            gain += 2.0 * lim.halfTap(k) * std::cos(2.0 * pi * f * (K - 0.5 - k));
        (f < 0.4 ? worstLow : worstHigh) = std::max(f < 0.4 ? worstLow : worstHigh, std::fabs(gain - 1.0));
    }
    EXPECT_LT(worstLow, 0.004);
    EXPECT_LT(worstHigh, 0.13);
}

TEST(TruePeakLimiter, FollowsThePlainOneSampleAtATimeLimiter)
{
    // Windows below, at and above the internal run length. The limiter
    // reads in float, the plain one in double, so the two agree to float
    // rounding; a held minimum one sample short or long, a detector reading
    // the wrong interval, or a stale delay, is off by far more.
    for (double rate : { 8000.0, 16000.0, 48000.0, 384000.0 })
    {
        TruePeakLimiter lim = makeLimiter(rate, -1.0f, 30.0f);
        PlainLimiter plain(lim);
        std::vector<float> l, r;
        bursts(rate, 30000, l, r);
        auto pl = l, pr = r;
        runLimiter(lim, l, r, 29);
        plain.process(pl, pr);
        double worst = 0.0;
        for (size_t i = 0; i < pl.size(); ++i)
            worst = std::max({ worst, double(std::fabs(l[i] - pl[i])), double(std::fabs(r[i] - pr[i])) });
        EXPECT_LT(worst, 2e-6) << rate;
        EXPECT_NEAR(lim.getGain(), plain.g, 2e-6) << rate;
    }
}

TEST(TruePeakLimiter, OutputDoesNotDependOnHowTheStreamIsCut)
{
    for (double rate : { 8000.0, 48000.0, 96000.0 })
    {
        std::vector<float> l, r;
        bursts(rate, 20000, l, r);
        l[5000] = std::numeric_limits<float>::quiet_NaN();
        r[9000] = std::numeric_limits<float>::infinity();
        std::vector<float> refL = l, refR = r;
        TruePeakLimiter ref = makeLimiter(rate, -0.5f, 40.0f);
        runLimiter(ref, refL, refR, 1);
        for (int chunk : { 5, 31, 32, 33, 97, 1000, 20000 })
        {
            TruePeakLimiter lim = makeLimiter(rate, -0.5f, 40.0f);
            auto cl = l, cr = r;
            runLimiter(lim, cl, cr, chunk);
            for (size_t i = 0; i < cl.size(); ++i)
            {
                ASSERT_EQ(cl[i], refL[i]) << rate << " Hz, chunk " << chunk << ", sample " << i;
                ASSERT_EQ(cr[i], refR[i]) << rate << " Hz, chunk " << chunk << ", sample " << i;
            }
            EXPECT_EQ(lim.getGain(), ref.getGain());
        }
    }
}
