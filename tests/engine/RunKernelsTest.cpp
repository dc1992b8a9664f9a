// The run-at-once kernels against the per-sample code they replace.

#include "Biquad.h"
#include "Compressor.h"
#include "DynamicsMath.h"
#include "ReferenceDynamics.h"
#include "TestSignals.h"
#include "TransientShaper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
// The per-sample reference, one call per sample and section.
__attribute__((noinline)) void referenceSample(StereoBiquad* sections, int count, float& l, float& r)
{
    for (int k = 0; k < count; ++k)
        sections[k].processStereo(l, r);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Neighbouring floats apart, as a count.
std::int64_t ulpsApart(float a, float b)
{
    std::int32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    if (x < 0)
        x = std::numeric_limits<std::int32_t>::min() - x;
    if (y < 0)
        y = std::numeric_limits<std::int32_t>::min() - y;
    return std::llabs(std::int64_t(x) - std::int64_t(y));
}
} // namespace

// Zero-gain sections (skippable) mixed with real ones, silence, -0, and a
// non-finite burst: the run must give the per-sample bits in every case,
// whatever the run lengths.
TEST(RunKernels, CascadeRunsGiveThePerSampleBits)
{
    const float specials[] = { -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (int trial = 0; trial < 60; ++trial)
    {
        testsig::Noise rnd(std::uint32_t(trial * 7 + 1));
        constexpr int numSections = 7;
        StereoBiquad a[numSections], b[numSections];
        const BiquadType types[] = { BiquadType::highPass, BiquadType::lowShelf, BiquadType::peaking,
                                     BiquadType::highShelf, BiquadType::lowPass };
        for (int k = 0; k < numSections; ++k)
        {
            const double gain = rnd.unit() < 0.5 ? 0.0 : rnd.unit() * 24.0 - 12.0;
            BiquadCoeffs c =
                designBiquad(types[k % 5], 48000.0, 20.0 + rnd.unit() * 15000.0, 0.3 + rnd.unit() * 3.0, gain);
            if (rnd.unit() < 0.2)
                c = BiquadCoeffs::identity();
            a[k].setCoeffs(c);
            b[k].setCoeffs(c);
        }

        constexpr int n = 400;
        std::vector<float> l(n), r(n);
        for (int i = 0; i < n; ++i)
        {
            l[i] = i < 50 ? 0.0f : float(rnd.unit() * 2.0 - 1.0);
            r[i] = i < 60 ? 0.0f : float(rnd.unit() * 2.0 - 1.0);
            if (i % 37 == 0)
                l[i] = -0.0f;
        }
        if (trial % 3 == 2) // a non-finite sample poisons both paths alike
            l[300] = specials[trial % 3 == 2 ? (trial / 3) % 3 : 0];

        std::vector<float> l2 = l, r2 = r;
        for (int i = 0; i < n; ++i)
            referenceSample(a, numSections, l[i], r[i]);
        int pos = 0;
        while (pos < n)
        {
            const int len = std::min(n - pos, 1 + int(rnd.unit() * 90.0));
            StereoBiquad::processCascade(b, numSections, l2.data() + pos, r2.data() + pos, len);
            pos += len;
        }
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE(sameBits(l[i], l2[i]))
                << "trial " << trial << " sample " << i << ": " << l[i] << " vs " << l2[i];
            ASSERT_TRUE(sameBits(r[i], r2[i]))
                << "trial " << trial << " sample " << i << ": " << r[i] << " vs " << r2[i];
        }
    }
}

// Within one float step of the exact value everywhere the dynamics use them,
// and the library's answer for inputs outside the fast range.
TEST(RunKernels, LevelAndGainConversionsAreFloatAccurate)
{
    std::vector<float> in, out;
    for (float x = 1.0e-12f; x < 1.0e6f; x *= 1.0007f)
        in.push_back(x);
    out.resize(in.size());
    log10Run(in.data(), out.data(), int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(ulpsApart(out[i], float(std::log10(static_cast<long double>(in[i])))), 1) << in[i];

    in.clear();
    for (float q = -30.0f; q <= 30.0f; q += 0.00731f)
        in.push_back(q);
    in.push_back(0.0f);
    out.resize(in.size());
    pow10Run(in.data(), out.data(), int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(ulpsApart(out[i], float(std::pow(10.0L, static_cast<long double>(in[i])))), 1) << in[i];
    EXPECT_EQ(out.back(), 1.0f); // a neutral gain is exactly neutral

    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = { 0.0f, -1.0f, inf, std::numeric_limits<float>::quiet_NaN(), 1.0e-40f, 3.0f };
    float res[6];
    log10Run(odd, res, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sameBits(res[i], std::log10(odd[i])) || (std::isnan(res[i]) && std::isnan(std::log10(odd[i]))))
            << odd[i];
    const float big[] = { 45.0f, -50.0f, inf, -inf, 0.5f };
    pow10Run(big, res, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(sameBits(res[i], std::pow(10.0f, big[i]))) << big[i];
}

// The conversions decide their path per vector (16, 8 or 4 lanes, whichever
// the machine runs) and per tail; every path must give each value the bits
// it gets alone. Out-of-range lanes (0, NaN, inf, huge gains) sit inside
// runs so a vector falls back to the narrow code next to vectors that do not.
TEST(RunKernels, ConversionsGiveTheSameBitsWhateverTheRun)
{
    testsig::Noise rnd(17);
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> levels(1000), gains(1000);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        levels[i] = float(std::pow(10.0, rnd.unit() * 14.0 - 12.0));
        gains[i] = float(rnd.unit() * 60.0 - 30.0);
    }
    levels[37] = 0.0f;
    levels[300] = std::numeric_limits<float>::quiet_NaN();
    levels[301] = inf;
    gains[99] = 45.0f;
    gains[500] = -inf;
    gains[640] = std::numeric_limits<float>::quiet_NaN();

    std::vector<float> aloneLog(levels.size()), alonePow(gains.size());
    for (size_t i = 0; i < levels.size(); ++i)
    {
        log10Run(&levels[i], &aloneLog[i], 1);
        pow10Run(&gains[i], &alonePow[i], 1);
    }
    for (int run : { 3, 8, 15, 16, 17, 32, 33, 64, 1000 })
        for (int offset : { 0, 1, 5 })
        {
            std::vector<float> lg(levels.size()), pw(gains.size());
            for (int i = offset; i < int(levels.size()); i += run)
            {
                const int n = std::min(run, int(levels.size()) - i);
                log10Run(levels.data() + i, lg.data() + i, n);
                pow10Run(gains.data() + i, pw.data() + i, n);
            }
            for (int i = offset; i < int(levels.size()); ++i)
            {
                ASSERT_TRUE(sameBits(lg[size_t(i)], aloneLog[size_t(i)]))
                    << "log10 of " << levels[size_t(i)] << ", run " << run;
                ASSERT_TRUE(sameBits(pw[size_t(i)], alonePow[size_t(i)]))
                    << "10^" << gains[size_t(i)] << ", run " << run;
            }
        }
}

namespace
{
struct DynamicsCase
{
    const char* name;
    float attack, sustain; // transient amounts
    float kneeDb, rmsMs, ratio;
    bool snapMakeup; // else the makeup glides from 0 dB
};

const DynamicsCase dynamicsCases[] = {
    { "soft knee, peak, shaper on", 0.8f, -0.5f, 6.0f, 0.0f, 4.0f, true },
    { "hard knee, RMS, makeup gliding, cut capped", 1.5f, -2.0f, 0.0f, 10.0f, 8.0f, false },
    { "shaper amounts zero, wide knee", 0.0f, 0.0f, 20.0f, 2.0f, 2.0f, false },
    { "attack only, boost capped, ratio below one", 2.0f, 0.0f, 6.0f, 0.0f, 0.5f, true },
};

// Drum-like noise bursts, with a silent stretch where the gains rest.
std::vector<float> dynamicsSignal(int n, std::uint32_t seed)
{
    std::vector<float> x(size_t(n), 0.0f);
    testsig::Noise rnd(seed);
    for (int i = 0; i < n; ++i)
        if (i < 6000 || i > 9000)
            x[size_t(i)] = std::exp(-float(i % 2400) / 300.0f) * float(rnd.unit() * 2.0 - 1.0);
    return x;
}

// The stages' gains where a render ends.
struct DynamicsGains
{
    float shaperDb, reduction1Db, reduction2Db;
};

// The shaper, compressor 1 in series and compressor 2 in parallel, as the
// engine chains them, over runs of the given lengths, or one sample at a
// time through the references (perSample). The shaper's amounts drop to zero
// half-way, so its gain glides into its dead zone.
DynamicsGains renderDynamics(const DynamicsCase& c, std::vector<float>& l, std::vector<float>& r, std::uint32_t runSeed,
                             bool perSample)
{
    EngineSettings s;
    s.transientAttack = c.attack;
    s.transientSustain = c.sustain;
    CompressorSettings cs;
    cs.thresholdDb = -24.0f;
    cs.ratio = c.ratio;
    cs.attackMs = 2.0f;
    cs.releaseMs = 80.0f;
    cs.kneeDb = c.kneeDb;
    cs.rmsMs = c.rmsMs;
    cs.makeupDb = 4.0f;
    TransientShaper t;
    Compressor c1, c2;
    t.prepare(48000.0);
    t.redesign(s);
    for (Compressor* k : { &c1, &c2 })
    {
        k->prepare(48000.0);
        k->redesign(cs);
        if (c.snapMakeup)
            k->snapMakeup();
    }
    ReferenceTransientShaper refT(48000.0);
    refT.redesign(s);
    ReferenceCompressor ref1(48000.0, cs, c.snapMakeup), ref2(48000.0, cs, c.snapMakeup);
    testsig::Noise rnd(runSeed);
    const int n = int(l.size());
    for (int pos = 0; pos < n;)
    {
        if (pos >= n / 2)
        {
            s.transientAttack = s.transientSustain = 0.0f;
            t.redesign(s);
            refT.redesign(s);
        }
        const int len =
            perSample ? 1 : std::min({ n - pos, n / 2 > pos ? n / 2 - pos : n, 1 + int(rnd.unit() * 64.0) });
        if (perSample)
        {
            refT.process(l[size_t(pos)], r[size_t(pos)]);
            ref1.processSerial(l[size_t(pos)], r[size_t(pos)]);
            ref2.processParallel(l[size_t(pos)], r[size_t(pos)], 0.6f);
        }
        else
        {
            t.process(l.data() + pos, r.data() + pos, len);
            c1.processSerial(l.data() + pos, r.data() + pos, len);
            c2.processParallel(l.data() + pos, r.data() + pos, len, 0.6f);
        }
        pos += len;
    }
    if (perSample)
        return { refT.currentGainDb(), ref1.gainReductionDb(), ref2.gainReductionDb() };
    return { t.currentGainDb(), c1.gainReductionDb(), c2.gainReductionDb() };
}
} // namespace

// Run lengths never change a bit, in every regime of the stages.
TEST(RunKernels, DynamicsRunsGiveTheSameBitsWhateverTheRunLengths)
{
    for (const auto& c : dynamicsCases)
    {
        const std::vector<float> inL = dynamicsSignal(16000, 3), inR = dynamicsSignal(16000, 4);
        std::vector<float> refL = inL, refR = inR;
        renderDynamics(c, refL, refR, 1, false);
        for (std::uint32_t seed : { 2u, 3u })
        {
            std::vector<float> l = inL, r = inR;
            renderDynamics(c, l, r, seed, false);
            for (size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_TRUE(sameBits(l[i], refL[i])) << c.name << ", sample " << i;
                ASSERT_TRUE(sameBits(r[i], refR[i])) << c.name << ", sample " << i;
            }
        }
    }
}

// ... and the runs follow the per-sample forms in every regime (the
// conversions may round a last bit differently from the library's).
TEST(RunKernels, DynamicsRunsFollowThePerSampleFormsInEveryRegime)
{
    for (const auto& c : dynamicsCases)
    {
        std::vector<float> l = dynamicsSignal(16000, 5), r = dynamicsSignal(16000, 6);
        std::vector<float> pl = l, pr = r;
        const DynamicsGains runs = renderDynamics(c, l, r, 7, false);
        const DynamicsGains perSample = renderDynamics(c, pl, pr, 0, true);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR(l[i], pl[i], 1.0e-5f * (1.0f + std::fabs(pl[i]))) << c.name << ", sample " << i;
            ASSERT_NEAR(r[i], pr[i], 1.0e-5f * (1.0f + std::fabs(pr[i]))) << c.name << ", sample " << i;
        }
        EXPECT_NEAR(runs.shaperDb, perSample.shaperDb, 1.0e-4f) << c.name;
        EXPECT_NEAR(runs.reduction1Db, perSample.reduction1Db, 1.0e-4f) << c.name;
        EXPECT_NEAR(runs.reduction2Db, perSample.reduction2Db, 1.0e-4f) << c.name;
    }
}
