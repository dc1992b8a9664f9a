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
    double marginDb; // stated margin of the true peak over 0.995 x ceiling
};

// Loud material of every kind the limiter has to hold.
std::vector<Signal> loudSignals(double rate, int n)
{
    std::vector<Signal> s;
    // Material below 0.35 x rate (16.8 kHz at 48 kHz) is held within 0.3 dB.
    // Towards Nyquist the 12-tap, four-point estimate reads low: sines at
    // 0.45 x rate within 1.5 dB, full-band white noise within 3 dB.
    s.push_back({ "sine 1 kHz x4", sine(n, 1000.0, rate, 4.0), sine(n, 1000.0, rate, 4.0, 1.0), 0.3 });
    s.push_back({ "sine near fs/4", sine(n, rate * 0.2499, rate, 2.0), sine(n, rate * 0.2499, rate, 1.0), 0.3 });
    s.push_back({ "sine near Nyquist", sine(n, rate * 0.45, rate, 1.5), sine(n, rate * 0.43, rate, 1.5, 0.3), 1.5 });
    std::vector<float> sq(static_cast<size_t>(n)), sq2(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        sq[static_cast<size_t>(i)] = (i / 240) % 2 ? 3.0f : -3.0f;
        sq2[static_cast<size_t>(i)] = (i / 7) % 2 ? 1.0f : -1.0f;
    }
    s.push_back({ "square waves", sq, sq2, 3.0 });
    s.push_back({ "full-scale noise", noise(n, 1.0, 11), noise(n, 1.0, 12), 3.0 });
    s.push_back({ "loud noise", noise(n, 8.0, 13), noise(n, 8.0, 14), 3.0 });
    s.push_back({ "loud noise below 0.35 x rate", lowpass(noise(n, 4.0, 16), 0.35), lowpass(noise(n, 4.0, 17), 0.35), 0.3 });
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
        dl[static_cast<size_t>(i)] = static_cast<float>(amp * (env * std::sin(2 * pi * 55.0 * t / rate) + click * nz[static_cast<size_t>(i)]));
        dr[static_cast<size_t>(i)] = static_cast<float>(amp * (env * std::sin(2 * pi * 55.0 * t / rate) - click * nz[static_cast<size_t>(i)]));
    }
    s.push_back({ "drum hits", dl, dr, 0.3 });
    return s;
}
} // namespace

TEST(TruePeakLimiter, LatencyIsWindowPlusSix)
{
    struct Case
    {
        double rate;
        int window;
    } cases[] = { { 48000.0, 96 }, { 44100.0, 88 }, { 96000.0, 192 }, { 8000.0, 16 }, { 384000.0, 768 } };
    for (const auto& c : cases)
    {
        TruePeakLimiter lim = makeLimiter(c.rate, 0.0f, 50.0f);
        EXPECT_EQ(lim.getWindow(), c.window);
        EXPECT_EQ(lim.getLatency(), c.window + 6);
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
    // with 32 points per sample from a 128-tap sinc, stay within each
    // signal's stated margin of the 0.995 x ceiling target once the limiter
    // has settled (the limiter itself looks at four points per sample).
    const double rate = 48000.0;
    const int n = 24000;
    for (float ceilingDb : { 0.0f, -1.0f, -3.0f, -6.5f })
        for (auto s : loudSignals(rate, n))
        {
            TruePeakLimiter lim = makeLimiter(rate, ceilingDb, 80.0f);
            const float ceiling = lim.getCeiling();
            runLimiter(lim, s.l, s.r, 29);
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max({ peak, std::fabs(s.l[static_cast<size_t>(i)]), std::fabs(s.r[static_cast<size_t>(i)]) });
            EXPECT_LE(peak, ceiling) << s.name << " at " << ceilingDb << " dB";
            if (ceilingDb == -1.0f)
            {
                const int settled = lim.getLatency() + 200;
                const double tp = std::max(truePeak(s.l, settled), truePeak(s.r, settled));
                EXPECT_LE(tp, 0.995 * ceiling * std::pow(10.0, s.marginDb / 20.0)) << s.name;
                EXPECT_GT(tp, 0.9 * ceiling) << s.name << ": the limiter holds the peak at the ceiling, not far below";
            }
        }
}

TEST(TruePeakLimiter, FullScaleSineSettlesAtTheCeiling)
{
    // Full-scale 1 kHz sine, ceiling -1 dB: samples at most 0.891, true peaks
    // at 0.995 x 0.891 once the gain has settled.
    TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, 80.0f);
    auto l = sine(48000, 1000.0, 48000.0, 1.0, 0.4), r = l;
    runLimiter(lim, l, r);
    const double tp = truePeak(std::vector<float>(l.begin() + 24000, l.end()), 0);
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
    auto render = [](float releaseMs) {
        TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, releaseMs);
        std::vector<float> l = sine(9600, 200.0, 48000.0, 0.3);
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

TEST(TruePeakLimiter, NonFiniteInputNeverEscapes)
{
    TruePeakLimiter lim = makeLimiter(48000.0, -1.0f, 50.0f);
    auto l = sine(24000, 300.0, 48000.0, 0.5), r = l;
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

TEST(TruePeakInterpolator, PhasesHaveUnitGainAndSitBehindTheNewestInput)
{
    TruePeakInterpolator ip;
    for (int p = 0; p < 4; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < TruePeakInterpolator::numTaps; ++k)
            sum += ip.coefficient(p, k);
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // Phase 0 is the sample 6 behind the newest.
    EXPECT_NEAR(ip.coefficient(0, 6), 1.0f, 1e-6f);
    // A held constant reads as itself.
    float tp = 0.0f;
    for (int i = 0; i < 20; ++i)
        tp = ip.push(0.5f, -0.25f);
    EXPECT_NEAR(tp, 0.5f, 1e-6f);
}

namespace
{
// The limiter as plainly as it can be written: one sample at a time, the
// held minimum a scan over a ring of e + 1 needs, the delay a ring of e + 7.
struct PlainLimiter
{
    TruePeakInterpolator interpolator;
    int e = 0, di = 0, gi = 0;
    std::vector<float> dl, dr, need, avg;
    double sum = 0.0;
    float g = 1.0f, ceiling = 0.0f, threshold = 0.0f, release = 0.0f;

    PlainLimiter(const TruePeakLimiter& lim)
        : e(lim.getWindow()),
          dl(static_cast<size_t>(e + 7), 0.0f),
          dr(dl),
          need(static_cast<size_t>(e + 1), 1.0f),
          avg(need),
          sum(e + 1),
          ceiling(lim.getCeiling()),
          threshold(lim.getThreshold()),
          release(lim.getReleaseCoef())
    {
    }

    void process(float& l, float& r)
    {
        dl[static_cast<size_t>(di)] = l;
        dr[static_cast<size_t>(di)] = r;
        const float tp = interpolator.push(l, r);
        need[static_cast<size_t>(gi)] = tp > threshold ? threshold / tp : 1.0f;
        const float m = std::min(1.0f, *std::min_element(need.begin(), need.end()));
        sum += static_cast<double>(m) - avg[static_cast<size_t>(gi)];
        avg[static_cast<size_t>(gi)] = m;
        di = (di + 1) % (e + 7);
        g = (1.0f - g) * release + g;
        g = std::min(g, static_cast<float>(sum / (e + 1)));
        l = std::clamp(g * dl[static_cast<size_t>(di)], -ceiling, ceiling);
        r = std::clamp(g * dr[static_cast<size_t>(di)], -ceiling, ceiling);
        gi = (gi + 1) % (e + 1);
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

TEST(TruePeakLimiter, FollowsThePlainOneSampleAtATimeLimiter)
{
    // Window lengths below, at and above the internal run length. The
    // machine's interpolator may fuse multiply-adds where the plain one
    // does not, so the two agree to float rounding; a held minimum one
    // sample short or long, or a stale delay, is off by far more.
    for (double rate : { 8000.0, 16000.0, 48000.0, 384000.0 })
    {
        TruePeakLimiter lim = makeLimiter(rate, -1.0f, 30.0f);
        PlainLimiter plain(lim);
        std::vector<float> l, r;
        bursts(rate, 30000, l, r);
        auto pl = l, pr = r;
        runLimiter(lim, l, r, 29);
        for (size_t i = 0; i < pl.size(); ++i)
            plain.process(pl[i], pr[i]);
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
