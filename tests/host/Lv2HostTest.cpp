// The built LV2 bundle as an LV2 host sees it through JUCE's LV2 hosting
// (lilv underneath): URI, ports, latency, state and presets; and the same
// sound from the VST3, the LV2 and zuk-render, bit for bit.

#include <gtest/gtest.h>
#include "SameBits.h"
#include "HostSupport.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdlib>

namespace
{
const juce::String lv2Uri = "https://brellow.studio/zuk";
const juce::File artefacts(ZUK_ARTEFACTS);
const juce::File vst3Presets = artefacts.getChildFile("VST3 Presets/Brellow Studios/ZUK!");
const char* const presetNames[] = { "Tight Kick",  "Deep Sub Kick", "Driven Kick", "Cracking Snare", "Fat Snare",
                                    "Roomy Snare", "Glued Bus",     "Punchy Bus",  "Wide Air Bus" };

juce::LV2PluginFormat& lv2()
{
    static juce::LV2PluginFormat* f = []
    {
        // JUCE's LV2 world always reads ~/.lv2 first; an installed copy of
        // the plug-in there would stand in for the bundle under test.
        static juce::TemporaryFile home("zuk-lv2-home");
        home.getFile().createDirectory();
        setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        auto* format = new juce::LV2PluginFormat();
        format->searchPathsForPlugins(juce::FileSearchPath(artefacts.getChildFile("LV2").getFullPathName()), true,
                                      false);
        return format;
    }();
    return *f;
}

const juce::PluginDescription& lv2Description()
{
    static const juce::PluginDescription desc = []
    {
        juce::OwnedArray<juce::PluginDescription> found;
        lv2().findAllTypesForFile(found, lv2Uri);
        return found.size() == 1 ? *found[0] : juce::PluginDescription();
    }();
    return desc;
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2(double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = lv2().createInstanceFromDescription(lv2Description(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// The LV2 host's state is a lilv state in Turtle; the plug-in's own state
// travels in it as one string property.
const juce::String stateKey = "<" + lv2Uri + ":StateString> \"";

juce::MemoryBlock processorStateFromLv2(const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    juce::MemoryBlock blob;
    if (text.contains(stateKey))
        blob.fromBase64Encoding(
            text.fromFirstOccurrenceOf(stateKey, false, false).upToFirstOccurrenceOf("\"", false, false));
    return blob;
}

juce::MemoryBlock lv2StateWith(juce::AudioPluginInstance& p, const juce::MemoryBlock& processorState)
{
    juce::MemoryBlock hostState;
    p.getStateInformation(hostState);
    const auto text = hostState.toString();
    EXPECT_TRUE(text.contains(stateKey)) << text;
    const auto head = text.upToFirstOccurrenceOf(stateKey, true, false);
    const auto tail = text.fromFirstOccurrenceOf(stateKey, false, false).fromFirstOccurrenceOf("\"", true, false);
    const auto replaced = head + processorState.toBase64Encoding() + tail;
    return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

// JUCE's VST3 host keeps the component's state as text in its own wrapper.
juce::MemoryBlock processorStateFromVst3(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock blob;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (auto* component = xml->getChildByName("IComponent"))
            blob.fromBase64Encoding(component->getAllSubText());
    return blob;
}

juce::MemoryBlock vst3StateWith(const juce::MemoryBlock& processorState)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(processorState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(state, blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> processorXml(const juce::MemoryBlock& processorState)
{
    return juce::AudioProcessor::getXmlFromBinary(processorState.getData(), static_cast<int>(processorState.getSize()));
}

// Parameter ID to stored value text, and analysis child to its data.
std::map<juce::String, juce::String> storedValues(const juce::MemoryBlock& processorState, const char* tag)
{
    std::map<juce::String, juce::String> values;
    if (auto xml = processorXml(processorState))
        for (auto* child : xml->getChildIterator())
        {
            if (juce::String(tag) == "PARAM" && child->hasTagName("PARAM"))
                values[child->getStringAttribute("id")] = child->getStringAttribute("value");
            else if (juce::String(tag) == "Analysis" && child->getTagName().startsWith("Analysis"))
                values[child->getTagName()] = child->getStringAttribute("data");
        }
    return values;
}

juce::MemoryBlock presetComponentState(const juce::MemoryBlock& presetFile)
{
    // The first (only) chunk of the files the build writes starts after the 48-byte header.
    const auto* data = static_cast<const char*>(presetFile.getData());
    const auto listOffset = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(data + 40));
    return juce::MemoryBlock(data + 48, listOffset - 48);
}

juce::MemoryBlock fileBytes(const juce::File& file)
{
    juce::MemoryBlock m;
    EXPECT_TRUE(file.loadFileAsData(m)) << file.getFullPathName();
    return m;
}

// Plays `input` through the instance in blocks of blockSize followed by
// silence, and returns the output lined up with the input (the reported
// latency removed).
juce::AudioBuffer<float> renderThrough(juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& input,
                                       int blockSize, int expectedLatency)
{
    p.prepareToPlay(48000.0, blockSize);
    const int length = input.getNumSamples();
    const int total = length + expectedLatency + blockSize;
    juce::AudioBuffer<float> all(2, total);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, blockSize);
    for (int pos = 0; pos < total; pos += blockSize)
    {
        const int count = std::min(blockSize, total - pos);
        block.setSize(2, count, false, false, true);
        block.clear();
        for (int c = 0; c < 2; ++c)
            if (pos < length)
                block.copyFrom(c, 0, input, c, pos, std::min(count, length - pos));
        p.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom(c, pos, block, c, 0, count);
    }
    EXPECT_EQ(settledLatency(p, expectedLatency), expectedLatency);
    p.releaseResources();
    juce::AudioBuffer<float> out(2, length);
    for (int c = 0; c < 2; ++c)
        out.copyFrom(c, 0, all, c, expectedLatency, length);
    return out;
}

// Four seconds of drums and, from zuk-render, the state of a Kick session
// that has learned them: every format starts from it, so no analysis run
// (whose end the host's timer would decide) changes the sound mid-render.
struct LearnedSession
{
    juce::TemporaryFile dirHolder { "zuk-formats" };
    juce::File dir = dirHolder.getFile();
    juce::AudioBuffer<float> drums { 2, 4 * 48000 };
    juce::MemoryBlock learned;

    LearnedSession()
    {
        dir.createDirectory();
        fillDrums(drums, 0, 48000.0, 0.6f);
        writeFloatWav(dir.getChildFile("drums.wav"), drums);
        const auto error =
            runRender({ dir.getChildFile("drums.wav").getFullPathName(),
                        dir.getChildFile("learn.wav").getFullPathName(), "mode=Kick", "k1=0.5", "k2=0.6", "k5=0.3",
                        "clip=0.25", "--state-out", dir.getChildFile("learned.state").getFullPathName() });
        EXPECT_EQ(error, juce::String());
        dir.getChildFile("learned.state").loadFileAsData(learned);
    }
    ~LearnedSession() { dir.deleteRecursively(); }
};

LearnedSession& session()
{
    static LearnedSession s;
    return s;
}
} // namespace

TEST(Lv2Host, DescriptionFromTheBundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    lv2().findAllTypesForFile(found, lv2Uri);
    ASSERT_EQ(found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ(d.fileOrIdentifier, lv2Uri);
    EXPECT_EQ(d.name, juce::String("ZUK!"));
    EXPECT_EQ(d.manufacturerName, juce::String("Brellow Studios"));
    EXPECT_EQ(d.pluginFormatName, juce::String("LV2"));
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST(Lv2Host, ParametersAndLatencyPort)
{
    auto p = loadLv2();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(p->hasEditor());
    EXPECT_FALSE(p->acceptsMidi());

    // The parameters and the host's bypass (the plug-in's "enabled"
    // port). LV2 hosts list them in their own order and show plain numbers:
    // the value texts of the VST3 are not part of LV2.
    juce::StringArray names;
    for (auto* param : p->getParameters())
        names.add(param->getName(1024));
    EXPECT_EQ(names.size(), 46);
    for (const char* name : { "Mode", "Kick Punch", "Snare Tail", "Drums Width", "Clip Type", "EQ Bell 3 Q",
                              "EQ Low-pass Slope", "Output", "Ceiling", "Spectrum Match Level", "Drums Mix", "Bypass" })
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(findByName(*p, "Kick Punch")->getText(0.675f, 1024), juce::String("0.35"));

    // The latency port reports the engine's latency once the plug-in has run.
    const std::pair<double, int> cases[] = { { 48000.0, 742 }, { 44100.0, 687 }, { 96000.0, 1414 } };
    for (const auto& [rate, latency] : cases)
    {
        auto q = loadLv2(rate, 256);
        ASSERT_NE(q, nullptr);
        q->prepareToPlay(rate, 256);
        juce::AudioBuffer<float> block(2, 256);
        block.clear();
        juce::MidiBuffer midi;
        q->processBlock(block, midi);
        EXPECT_EQ(q->getLatencySamples(), latency) << rate;
        q->releaseResources();
    }
}

TEST(Lv2Host, SameBitsAsTheVst3AndTheRenderTool)
{
    auto& s = session();
    ASSERT_FALSE(s.learned.isEmpty());
    ASSERT_EQ(storedValues(s.learned, "Analysis").count("Analysis0"), 1u);

    ASSERT_EQ(
        runRender({ s.dir.getChildFile("drums.wav").getFullPathName(), s.dir.getChildFile("tool.wav").getFullPathName(),
                    "--state-in", s.dir.getChildFile("learned.state").getFullPathName() }),
        juce::String());
    const auto tool = readWav(s.dir.getChildFile("tool.wav"));

    auto vst3 = load();
    ASSERT_NE(vst3, nullptr);
    const auto vst3State = vst3StateWith(s.learned);
    vst3->setStateInformation(vst3State.getData(), static_cast<int>(vst3State.getSize()));
    const auto viaVst3 = renderThrough(*vst3, s.drums, 512, 742);

    auto lv2Instance = loadLv2();
    ASSERT_NE(lv2Instance, nullptr);
    const auto lv2State = lv2StateWith(*lv2Instance, s.learned);
    lv2Instance->setStateInformation(lv2State.getData(), static_cast<int>(lv2State.getSize()));
    const auto viaLv2 = renderThrough(*lv2Instance, s.drums, 512, 742);

    EXPECT_GT(viaLv2.getMagnitude(0, viaLv2.getNumSamples()), 0.1f);
    EXPECT_TRUE(sameBits(viaVst3, tool));
    EXPECT_TRUE(sameBits(viaLv2, tool));
    EXPECT_TRUE(sameBits(viaLv2, viaVst3));

    // The learned state is what made the sound: a fresh instance sounds different.
    auto fresh = loadLv2();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(sameBits(renderThrough(*fresh, s.drums, 512, 742), tool));
}

TEST(Lv2Host, HostBlocksOfAnyCutGiveTheSameBits)
{
    auto& s = session();
    auto a = loadLv2(48000.0, 512);
    ASSERT_NE(a, nullptr);
    const auto stateA = lv2StateWith(*a, s.learned);
    a->setStateInformation(stateA.getData(), static_cast<int>(stateA.getSize()));
    const auto reference = renderThrough(*a, s.drums, 512, 742);

    auto b = loadLv2(48000.0, 64);
    ASSERT_NE(b, nullptr);
    const auto stateB = lv2StateWith(*b, s.learned);
    b->setStateInformation(stateB.getData(), static_cast<int>(stateB.getSize()));
    EXPECT_TRUE(sameBits(renderThrough(*b, s.drums, 37, 742), reference));
}

TEST(Lv2Host, StateRoundTripKeepsTheSummaries)
{
    auto& s = session();
    auto a = loadLv2();
    ASSERT_NE(a, nullptr);
    const auto given = lv2StateWith(*a, s.learned);
    a->setStateInformation(given.getData(), static_cast<int>(given.getSize()));
    // The plug-in reports restored values to the host while it runs.
    a->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    juce::MidiBuffer midi;
    a->processBlock(block, midi);
    juce::MemoryBlock saved;
    a->getStateInformation(saved);
    const auto blobA = processorStateFromLv2(saved);
    EXPECT_EQ(storedValues(blobA, "Analysis"), storedValues(s.learned, "Analysis"));
    EXPECT_EQ(storedValues(blobA, "PARAM"), storedValues(s.learned, "PARAM"));
    EXPECT_NEAR(findByName(*a, "Kick Sub")->getValue(), 0.8f, 1e-6f); // 0.6 on -1..1

    auto b = loadLv2();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock savedAgain;
    b->getStateInformation(savedAgain);
    EXPECT_EQ(processorStateFromLv2(savedAgain), blobA);
}

TEST(Lv2Host, FactoryPresetsAreItsPrograms)
{
    auto p = loadLv2();
    ASSERT_NE(p, nullptr);
    juce::StringArray names;
    for (int i = 0; i < p->getNumPrograms(); ++i)
        names.add(p->getProgramName(i));
    names.sort(true);
    juce::StringArray expected(presetNames, static_cast<int>(std::size(presetNames)));
    expected.sort(true);
    EXPECT_EQ(names, expected);
}

// A saved state's parameters but the monitoring switches, which no preset sets.
std::map<juce::String, juce::String> withoutMonitoring(std::map<juce::String, juce::String> values)
{
    values.erase("compare");
    values.erase("delta");
    return values;
}

// A preset sets the parameters, the same in both formats, and keeps what
// the plug-in has learned about the user's drums.
TEST(FormatPresets, KeepTheLearnedAnalysisInBothFormats)
{
    auto& s = session();
    const auto learnedAnalysis = storedValues(s.learned, "Analysis");
    for (const char* name : { "Glued Bus", "Cracking Snare", "Deep Sub Kick" })
    {
        SCOPED_TRACE(name);
        const auto presetFile = fileBytes(vst3Presets.getChildFile(juce::String(name) + ".vstpreset"));
        const auto presetParameters = storedValues(presetComponentState(presetFile), "PARAM");
        ASSERT_EQ(presetParameters.size(), 43u);

        auto vst3 = load();
        ASSERT_NE(vst3, nullptr);
        const auto vst3State = vst3StateWith(s.learned);
        vst3->setStateInformation(vst3State.getData(), static_cast<int>(vst3State.getSize()));
        EXPECT_TRUE(juce::VST3PluginFormat::setStateFromVSTPresetFile(vst3.get(), presetFile));
        juce::MemoryBlock vst3Saved;
        vst3->getStateInformation(vst3Saved);
        EXPECT_EQ(storedValues(processorStateFromVst3(vst3Saved), "Analysis"), learnedAnalysis);
        EXPECT_EQ(withoutMonitoring(storedValues(processorStateFromVst3(vst3Saved), "PARAM")), presetParameters);

        auto lv2Instance = loadLv2();
        ASSERT_NE(lv2Instance, nullptr);
        const auto lv2State = lv2StateWith(*lv2Instance, s.learned);
        lv2Instance->setStateInformation(lv2State.getData(), static_cast<int>(lv2State.getSize()));
        int program = -1;
        for (int i = 0; i < lv2Instance->getNumPrograms(); ++i)
            if (lv2Instance->getProgramName(i) == name)
                program = i;
        ASSERT_GE(program, 0);
        lv2Instance->setCurrentProgram(program);
        juce::MemoryBlock lv2Saved;
        lv2Instance->getStateInformation(lv2Saved);
        EXPECT_EQ(storedValues(processorStateFromLv2(lv2Saved), "Analysis"), learnedAnalysis);
        EXPECT_EQ(withoutMonitoring(storedValues(processorStateFromLv2(lv2Saved), "PARAM")), presetParameters);
    }
}

TEST(FormatPresets, DamagedOrForeignPresetFilesChangeNothing)
{
    auto& s = session();
    const auto good = fileBytes(vst3Presets.getChildFile("Tight Kick.vstpreset"));
    auto foreign = good;
    foreign.copyFrom("0123456789ABCDEF0123456789ABCDEF", 8, 32);
    auto alien = good; // our class, but not our state inside
    alien.copyFrom("XXXX", 48, 4);

    const std::pair<juce::MemoryBlock, bool> cases[] = {
        { juce::MemoryBlock(good.getData(), good.getSize() - 10), false },
        { juce::MemoryBlock(good.getData(), 40), false },
        { foreign, false },
        { juce::MemoryBlock("not a preset", 12), false },
        { alien, true }, // the host applies it; the plug-in ignores what it cannot read
    };
    for (const auto& [file, hostAccepts] : cases)
    {
        auto vst3 = load();
        ASSERT_NE(vst3, nullptr);
        const auto vst3State = vst3StateWith(s.learned);
        vst3->setStateInformation(vst3State.getData(), static_cast<int>(vst3State.getSize()));
        juce::MemoryBlock before, after;
        vst3->getStateInformation(before);
        EXPECT_EQ(juce::VST3PluginFormat::setStateFromVSTPresetFile(vst3.get(), file), hostAccepts);
        vst3->getStateInformation(after);
        EXPECT_EQ(processorStateFromVst3(after), processorStateFromVst3(before));
    }
}

// A host that breaks its promises: blocks longer than the maximum it gave,
// rates outside 8 to 384 kHz. The output stays finite and the latency
// follows the rate the plug-in could use.
TEST(Lv2Host, OversizedBlocksAndOddRatesStaySafe)
{
    auto p = loadLv2(48000.0, 256);
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> big(2, 4096);
    for (int round = 0; round < 4; ++round)
    {
        fillDrums(big, round * 4096, 48000.0, 0.9f);
        p->processBlock(big, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < big.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(big.getSample(c, i)));
    }
    EXPECT_EQ(p->getLatencySamples(), 742);

    for (double rate : { 4000.0, 1000000.0 })
    {
        SCOPED_TRACE(rate);
        auto q = loadLv2(rate, 512);
        ASSERT_NE(q, nullptr);
        q->prepareToPlay(rate, 512);
        juce::AudioBuffer<float> block(2, 512);
        for (int b = 0; b < 40; ++b)
        {
            fillDrums(block, b * 512, rate, 0.9f);
            q->processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE(std::isfinite(block.getSample(c, i)));
        }
        EXPECT_GT(q->getLatencySamples(), 0);
    }
}
