/*
 * Checks which biquad design each tone bank section receives, and that a redesign leaves the
 * filters' memory alone. Expected coefficients come from calling designBiquad directly and must
 * match exactly. Memory is probed with zero input, where output can only come from what the
 * sections still hold.
 */
#include "TestSignals.h"
#include "ToneFilterBank.h"

#include <gtest/gtest.h>

namespace
{
// One compiled copy of the processing for every bank compared below, so
// the comparison does not depend on how the optimiser inlines each call.
__attribute__((noinline)) void processOne(ToneFilterBank& bank, float& l, float& r) { bank.process(l, r); }

bool sameCoeffs(const BiquadCoeffs& a, const BiquadCoeffs& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

TEST(ToneFilterBank, DefaultsLeaveOnlyTheLowCutAudible)
{
    ToneFilterBank bank;
    EngineSettings s;
    s.toneFilters[0].gainDb = 6.0f; // the high-pass ignores gain
    bank.redesign(s, 48000.0);
    EXPECT_TRUE(sameCoeffs(bank.section(0).getCoeffs(), designBiquad(BiquadType::highPass, 48000.0, 22.0, 0.7f, 0.0)));
    for (int i = 1; i < ToneFilterBank::numSections; ++i)
    {
        const auto& c = bank.section(i).getCoeffs();
        // With b0 at 1 and the other numerator terms equal to the denominator's, the transfer
        // function is 1: the section changes nothing.
        EXPECT_EQ(c.b0, 1.0) << i;
        EXPECT_EQ(c.b1, c.a1) << i;
        EXPECT_EQ(c.b2, c.a2) << i;
    }
}

TEST(ToneFilterBank, SlotsUseTheirFixedTypes)
{
    const double sr = 44100.0;
    EngineSettings s;
    const BiquadType types[6] = { BiquadType::highPass, BiquadType::lowShelf, BiquadType::peaking,
                                  BiquadType::peaking,  BiquadType::peaking,  BiquadType::highShelf };
    // Each slot gets its own values, so mixed-up slots show: slot 5 gets 600 Hz, Q 1.75, -2 dB.
    for (int i = 0; i < 6; ++i)
        s.toneFilters[i] = { 100.0f * float(i + 1), 0.5f + 0.25f * float(i), 3.0f - float(i) };
    ToneFilterBank bank;
    bank.redesign(s, sr);
    for (int i = 0; i < 6; ++i)
    {
        const auto& t = s.toneFilters[i];
        EXPECT_TRUE(
            sameCoeffs(bank.section(i).getCoeffs(), designBiquad(types[i], sr, t.freqHz, t.q, i == 0 ? 0.0 : t.gainDb)))
            << i;
    }

    // A redesign keeps the states: the output continues without a reset.
    testsig::Noise noise(5);
    for (int i = 0; i < 100; ++i)
    {
        float l = noise.next(), r = noise.next();
        bank.process(l, r);
    }
    ToneFilterBank copy = bank;
    bank.redesign(s, sr);
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    processOne(bank, a, b);
    processOne(copy, c, d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    // Without this, two silent banks would pass the comparisons above.
    EXPECT_NE(a, 0.0f);
    bank.reset();
    // processOne writes its output into a and b, so clear them to feed silence again.
    a = b = 0.0f;
    processOne(bank, a, b);
    EXPECT_EQ(a, 0.0f);
}
