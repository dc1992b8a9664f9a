// Compare through the built VST3, as a host switches it: on drums through a
// loud setting, the output's integrated loudness with Compare on is the
// processed signal's within 1 LU, measured by libebur128 (BS.1770).

#include "HostSupport.h"
#include <ebur128.h>
#include <iostream>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Setting
{
    const char* name;
    float normalised;
};

// Drums, Punch +80 %, Glue +80 %, Clip 80 %, Input Trim +6 dB.
const Setting loud[] = { { "Mode", 1.0f }, { "Drums Punch", 0.9f }, { "Drums Glue", 0.9f },
                         { "Clip", 0.8f }, { "Input Trim", 0.75f } };

// Integrated loudness of seconds `from`..`seconds` of the drums through a
// fresh instance (compare on or off), or of the dry drums without one.
double loudness(bool withPlugIn, bool compare, double seconds = 14.0, double from = 4.0)
{
    std::unique_ptr<juce::AudioPluginInstance> p;
    if (withPlugIn)
    {
        p = load(rate, block);
        if (p == nullptr)
            return NAN;
        for (const auto& s : loud)
        {
            auto* param = findByName(*p, s.name);
            EXPECT_NE(param, nullptr) << s.name;
            if (param != nullptr)
                param->setValueNotifyingHost(s.normalised);
        }
        findByName(*p, "Compare")->setValueNotifyingHost(compare ? 1.0f : 0.0f);
        p->prepareToPlay(rate, block);
    }

    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(ebur128_init(2, (unsigned long) rate, EBUR128_MODE_I),
                                                                    [](ebur128_state* s) { ebur128_destroy(&s); });
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::vector<float> interleaved(2 * block);
    const auto total = static_cast<int64_t>(seconds * rate);
    for (int64_t start = 0; start < total; start += block)
    {
        fillDrums(buffer, start, rate, 0.5f);
        if (p != nullptr)
            p->processBlock(buffer, midi);
        if (start < static_cast<int64_t>(from * rate))
            continue;
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (2 * i + c)] = buffer.getSample(c, i);
        ebur128_add_frames_float(meter.get(), interleaved.data(), block);
    }
    double lufs = NAN;
    ebur128_loudness_global(meter.get(), &lufs);
    if (p != nullptr)
        p->releaseResources();
    return lufs;
}
} // namespace

TEST(HostCompare, PlaysTheDryAtTheProcessedLoudness)
{
    const double processed = loudness(true, false);
    const double compared = loudness(true, true);
    const double dry = loudness(false, false);
    EXPECT_GT(processed - dry, 3.0) << "the setting must be louder than the dry for the test to show anything";
    EXPECT_NEAR(compared, processed, 1.0) << "dry " << dry;
    std::cout << "processed " << processed << " LUFS, compare " << compared << ", dry " << dry << "\n";
}
