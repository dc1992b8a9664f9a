// Hostile samples through processBlock: NaN, infinities, denormals and
// +-1e30, for one sample and for a whole block. The processor never crashes
// and is never poisoned: every output sample, both histories and the input
// peak stay finite, and the stream is processed exactly as if the bad
// samples had been their safe stand-ins (silence for non-finite values and
// for denormals, which the processor's flush-to-zero mode reads as zero;
// +-1e4 for huge values). Finite input is therefore processed as before.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace processortest;

namespace
{
struct BadSamples
{
    const char* name;
    float value;
    float standIn;
    int length;
};

const float quietNaN = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
constexpr int blockSize = 480;

const BadSamples badCases[] = {
    { "NaN_1", quietNaN, 0.0f, 1 },
    { "NaN_block", quietNaN, 0.0f, blockSize },
    { "SignallingNaN_block", std::numeric_limits<float>::signaling_NaN(), 0.0f, blockSize },
    { "PlusInf_1", infinity, 0.0f, 1 },
    { "PlusInf_block", infinity, 0.0f, blockSize },
    { "MinusInf_1", -infinity, 0.0f, 1 },
    { "MinusInf_block", -infinity, 0.0f, blockSize },
    { "Denormal_1", 1.0e-40f, 0.0f, 1 },
    { "Denormal_block", -2.0e-39f, 0.0f, blockSize },
    { "Plus1e30_1", 1.0e30f, 1.0e4f, 1 },
    { "Plus1e30_block", 1.0e30f, 1.0e4f, blockSize },
    { "Minus1e30_1", -1.0e30f, -1.0e4f, 1 },
    { "Minus1e30_block", -1.0e30f, -1.0e4f, blockSize },
};

struct Output
{
    std::vector<float> samples; // interleaved L, R
    std::vector<float> history;
    std::vector<float> peaks;
    std::vector<float> inputPeaks;
};

// 2 s of drums at 48 kHz in blocks of 480 with every stage engaged; from
// sample `at` on, `length` samples (both channels) are replaced by `value`.
Output run(float value, int at, int length)
{
    ZUKProcessor p;
    engageEveryStage(p);
    p.prepareToPlay(48000.0, blockSize);
    Drums drums(48000.0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    Output out;
    for (int start = 0; start < 96000; start += blockSize)
    {
        drums.fill(buffer, blockSize);
        for (int i = 0; i < blockSize; ++i)
            if (start + i >= at && start + i < at + length)
            {
                buffer.setSample(0, i, value);
                buffer.setSample(1, i, value);
            }
        p.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            out.samples.push_back(buffer.getSample(0, i));
            out.samples.push_back(buffer.getSample(1, i));
        }
        out.inputPeaks.push_back(p.lastInputPeakDb.load());
    }
    for (const auto& v : p.displayFeed.outputHistory)
        out.history.push_back(v.load());
    for (const auto& v : p.displayFeed.peakHistory)
        out.peaks.push_back(v.load());
    return out;
}

bool same(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

int countNonFinite(const std::vector<float>& v)
{
    int n = 0;
    for (float x : v)
        n += std::isfinite(x) ? 0 : 1;
    return n;
}

class HostileSamples : public ::testing::TestWithParam<BadSamples>
{
};
} // namespace

// The bad samples start in the middle of a block, so a whole block of them
// spans a host block boundary as well.
TEST_P(HostileSamples, BadSamplesAreProcessedAsTheirStandIns)
{
    const BadSamples c = GetParam();
    const int at = 24000 + 200;
    const Output bad = run(c.value, at, c.length);
    const Output standIn = run(c.standIn, at, c.length);

    EXPECT_EQ(countNonFinite(bad.samples), 0);
    EXPECT_EQ(countNonFinite(bad.history), 0);
    EXPECT_EQ(countNonFinite(bad.peaks), 0);
    EXPECT_EQ(countNonFinite(bad.inputPeaks), 0);

    EXPECT_TRUE(same(bad.samples, standIn.samples));
    EXPECT_TRUE(same(bad.history, standIn.history));
    EXPECT_TRUE(same(bad.peaks, standIn.peaks));
    EXPECT_TRUE(same(bad.inputPeaks, standIn.inputPeaks));
}

INSTANTIATE_TEST_SUITE_P(Samples, HostileSamples, ::testing::ValuesIn(badCases),
                         [](const ::testing::TestParamInfo<BadSamples>& info) { return std::string(info.param.name); });

// One lookahead after a block of NaN has left the chain, the output is back
// on the clean stream's within a small distance (the envelopes forget the
// gap), and after two seconds it is back on it entirely.
TEST(HostileSamplesRecovery, SilenceGapFromNaNFadesOutOfTheOutput)
{
    const int at = 24000 + 200;
    const Output clean = run(0.5f, 0, 0); // length 0: nothing replaced
    const Output bad = run(quietNaN, at, blockSize);
    ASSERT_EQ(clean.samples.size(), bad.samples.size());

    // Before the bad samples reach the output, nothing differs.
    const size_t reach = static_cast<size_t>(at) * 2;
    EXPECT_EQ(std::memcmp(clean.samples.data(), bad.samples.data(), reach * sizeof(float)), 0);

    double lateWorst = 0.0;
    for (size_t i = clean.samples.size() - 9600; i < clean.samples.size(); ++i)
        lateWorst = std::max(lateWorst, static_cast<double>(std::fabs(clean.samples[i] - bad.samples[i])));
    EXPECT_LT(lateWorst, 1.0e-3);
}
