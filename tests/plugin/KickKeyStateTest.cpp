// The kick's key in the plug-in: measured from the window its run captured,
// exactly as the render tool measures a file's, and kept with the session.

#include "ProcessorTestSupport.h"
#include "KickKey.h"
#include "KickPlayer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using processortest::setParameter;

namespace
{
// KickPlayer's signal, summed to mono as the capture sums it.
std::vector<float> kickMono(int64_t from, int n)
{
    std::vector<float> mono(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double t = std::fmod(static_cast<double>(from + i) / 48000.0, 0.5);
        const double f = 50.0 + 60.0 * std::exp(-t * 25.0);
        const auto x =
            static_cast<float>(0.5 * std::exp(-t * 9.0) * std::sin(2.0 * juce::MathConstants<double>::pi * f * t));
        mono[static_cast<size_t>(i)] = x + x;
    }
    return mono;
}
} // namespace

TEST(KickKeyState, RunMeasuresTheKeyOfItsLoudestHitAndTheSessionKeepsIt)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    KickPlayer player { p };
    EXPECT_EQ(p.getKickKeyHz(), 0.0);
    player.play(3.0); // the run starts at the first tick (0.1 s) and is full after five hits

    // Every hit is the same: the loudest sample is the first hit's, the one
    // that started the run; the window starts 5 ms before it, or with the
    // audio.
    const auto first = kickMono(0, 24000);
    int loudest = 0;
    for (int i = 1; i < 24000; ++i)
        if (std::fabs(first[static_cast<size_t>(i)]) > std::fabs(first[static_cast<size_t>(loudest)]))
            loudest = i;
    const auto window = kickMono(std::max(0, loudest - 240), 65536);
    const double expected = kickKey(window.data(), 65536, 48000.0, p.getSummary(Mode::kick)).hz;
    ASSERT_GT(expected, 40.0);
    EXPECT_DOUBLE_EQ(p.getKickKeyHz(), expected);

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    ZUKProcessor reloaded;
    reloaded.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_NEAR(reloaded.getKickKeyHz(), expected, 0.001);
}

// A saved key that no kick has is ignored: the window shows the pitch.
TEST(KickKeyState, ImplausibleSavedKeysAreIgnored)
{
    ZUKProcessor p;
    setParameter(p, "mode", 0.0f);
    p.prepareToPlay(48000.0, 480);
    KickPlayer player { p };
    player.play(3.0);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* child = xml->getChildByName("Analysis0");
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->hasAttribute("key"));
    for (const char* key : { "nan", "inf", "-52", "1e9", "12", "x" })
    {
        child->setAttribute("key", key);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary(*xml, changed);
        ZUKProcessor reloaded;
        reloaded.setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
        EXPECT_EQ(reloaded.getSummary(Mode::kick), p.getSummary(Mode::kick)) << key;
        EXPECT_EQ(reloaded.getKickKeyHz(), 0.0) << key;
    }
}
