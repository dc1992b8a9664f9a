// A bounce is what was heard. The built VST3, hosted as a DAW hosts it, gives
// the same bits in real-time playback (blocks paced at the audio rate, the
// message loop running beside them), in offline bounces on a thread of their
// own as fast as they go, and in zuk-render: a fresh instance learns the
// drums while it plays, and its decisions follow the audio, not the clock.

#include "HostSupport.h"
#include "SameBits.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
struct Render
{
    juce::AudioBuffer<float> audio;
    juce::MemoryBlock state;
};

// Something the host does at the start of a block (by index).
struct Event
{
    int block;
    std::function<void(juce::AudioPluginInstance&)> action;
};

void setPlain(juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    auto* param = findByName(p, name);
    ASSERT_NE(param, nullptr) << name;
    param->setValue(normalised);
}

// Kick mode, Punch 60 %, Sub 80 %, Tight 50 % (normalised from -1..1).
void kickSettings(juce::AudioPluginInstance& p)
{
    setPlain(p, "Mode", 0.0f);
    setPlain(p, "Kick Punch", 0.8f);
    setPlain(p, "Kick Sub", 0.9f);
    setPlain(p, "Kick Tight", 0.75f);
}

int latencyOf(juce::AudioPluginInstance& p)
{
    for (int i = 0; i < 500 && p.getLatencySamples() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return p.getLatencySamples();
}

// One render through a fresh instance, cut as zuk-render cuts it: blocks up
// to the input's length plus the latency, the output lined up with the
// input. The blocks run on a thread of their own while this one runs the
// message loop, as a host's engine and window do; `paced` holds each block
// to its real-time duration, otherwise the host declares an offline render.
Render render(const juce::AudioBuffer<float>& input, double rate, int blockSize, bool paced,
              const std::vector<Event>& events = {})
{
    Render result;
    auto p = load(rate, blockSize);
    if (p == nullptr)
        return result;
    kickSettings(*p);
    p->setNonRealtime(!paced);
    p->prepareToPlay(rate, blockSize);
    const int latency = latencyOf(*p);
    EXPECT_GT(latency, 0);

    const int length = input.getNumSamples();
    const int64_t total = length + latency;
    result.audio.setSize(2, length);
    result.audio.clear();

    std::atomic<bool> done { false };
    std::thread engine(
        [&]
        {
            juce::AudioBuffer<float> block(2, blockSize);
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            int index = 0;
            for (int64_t pos = 0; pos < total; ++index)
            {
                for (const auto& e : events)
                    if (e.block == index)
                        e.action(*p);
                const int count = static_cast<int>(std::min<int64_t>(blockSize, total - pos));
                block.setSize(2, count, false, false, true);
                block.clear();
                const int available = static_cast<int>(std::clamp<int64_t>(length - pos, 0, count));
                for (int c = 0; c < 2 && available > 0; ++c)
                    block.copyFrom(c, 0, input, c, static_cast<int>(pos), available);
                p->processBlock(block, midi);
                for (int64_t at = std::max<int64_t>(pos, latency); at < pos + count; ++at)
                    for (int c = 0; c < 2; ++c)
                        result.audio.setSample(c, static_cast<int>(at - latency),
                                                block.getSample(c, static_cast<int>(at - pos)));
                pos += count;
                if (paced)
                    std::this_thread::sleep_until(start
                                                  + std::chrono::duration<double>(static_cast<double>(pos) / rate));
            }
            done = true;
        });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    engine.join();
    p->getStateInformation(result.state);
    p->releaseResources();
    return result;
}

// Where two renders part: the first differing sample and the largest
// difference, for the failure message.
juce::String difference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return "lengths " + juce::String(a.getNumSamples()) + " and " + juce::String(b.getNumSamples());
    int first = -1;
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs(a.getSample(c, i) - b.getSample(c, i));
            if (d > 0.0f && (first < 0 || i < first))
                first = i;
            largest = std::max(largest, d);
        }
    return "first difference at sample " + juce::String(first) + ", largest "
        + juce::String(juce::Decibels::gainToDecibels(largest, -300.0f), 1) + " dB";
}

// The saved state names a Kick summary: the instance learned the drums.
bool learnedKick(const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml == nullptr)
        return false;
    juce::MemoryBlock component;
    if (auto* c = xml->getChildByName("IComponent"))
        component.fromBase64Encoding(c->getAllSubText());
    const std::string_view bytes(static_cast<const char*>(component.getData()), component.getSize());
    return bytes.find("<Analysis0 ") != std::string_view::npos;
}

juce::AudioBuffer<float> drumsAt(double rate, double seconds)
{
    juce::AudioBuffer<float> drums(2, static_cast<int>(rate * seconds));
    fillDrums(drums, 0, rate, 0.6f);
    return drums;
}
} // namespace

TEST(Bounce, PlaybackBouncesAndTheRenderToolAgreeBitForBit)
{
    juce::TemporaryFile dirHolder("zuk-bounce");
    const auto dir = dirHolder.getFile();
    ASSERT_TRUE(dir.createDirectory());
    for (const double rate : { 44100.0, 96000.0 })
        for (const int blockSize : { 64, 512 })
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, blocks of " + juce::String(blockSize));
            // Four seconds: the run reaches full progress (five hits) and
            // rebuilds the targets within them.
            const auto input = drumsAt(rate, 4.0);
            const auto first = render(input, rate, blockSize, false);
            ASSERT_EQ(first.audio.getNumSamples(), input.getNumSamples());
            EXPECT_TRUE(learnedKick(first.state));
            for (int again = 0; again < 2; ++again)
            {
                const auto bounce = render(input, rate, blockSize, false);
                EXPECT_TRUE(sameBits(bounce.audio, first.audio)) << "bounce " << again + 2 << ": "
                                                                  << difference(bounce.audio, first.audio);
            }
            const auto playback = render(input, rate, blockSize, true);
            EXPECT_TRUE(sameBits(playback.audio, first.audio))
                << "playback: " << difference(playback.audio, first.audio);

            const auto in = dir.getChildFile("in.wav"), out = dir.getChildFile("out.wav");
            writeFloatWav(in, input, rate);
            ASSERT_EQ(runRender({ in.getFullPathName(), out.getFullPathName(), "mode=Kick", "k1=0.6", "k2=0.8",
                                  "k4=0.5", "--block", juce::String(blockSize) }),
                      juce::String());
            const auto tool = readWav(out);
            EXPECT_TRUE(sameBits(tool, first.audio)) << "zuk-render: " << difference(tool, first.audio);
        }
}

// The host switches mode twice and prepares again in the middle of the
// session: the decisions still fall on the same samples, in playback and in
// every bounce.
TEST(Bounce, ModeSwitchesAndASecondPrepareDuringABounce)
{
    const double rate = 48000.0;
    const int blockSize = 256;
    const auto input = drumsAt(rate, 4.0);
    const int second = static_cast<int>(rate) / blockSize;
    const std::vector<Event> events {
        { second, [](juce::AudioPluginInstance& p) { setPlain(p, "Mode", 0.5f); } }, // Snare
        { 2 * second,
          [&](juce::AudioPluginInstance& p)
          {
              p.releaseResources();
              p.prepareToPlay(rate, blockSize);
          } },
        { 3 * second, [](juce::AudioPluginInstance& p) { setPlain(p, "Mode", 0.0f); } }, // Kick again
    };
    const auto first = render(input, rate, blockSize, false, events);
    const auto bounce = render(input, rate, blockSize, false, events);
    const auto playback = render(input, rate, blockSize, true, events);
    EXPECT_TRUE(sameBits(bounce.audio, first.audio)) << difference(bounce.audio, first.audio);
    EXPECT_TRUE(sameBits(playback.audio, first.audio)) << difference(playback.audio, first.audio);
    EXPECT_FALSE(sameBits(first.audio, render(input, rate, blockSize, false).audio)); // the events mattered
}
