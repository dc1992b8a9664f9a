// The built bundle as a DAW sees it through JUCE's VST3 hosting: the plug-in
// description, bus negotiation, parameters, latency, processing and state.

#include <gtest/gtest.h>
#include "HostSupport.h"
#include "ParameterListing.h"
#include "StateContainer.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

namespace
{
juce::AudioProcessor::BusesLayout layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// The VST3 parameter number JUCE derives from a parameter ID: the ID's hash
// with the top bit cleared. Saved automation refers to these numbers.
juce::String vst3ParamId(const char* id)
{
    return juce::String(static_cast<juce::uint32>(juce::String(id).hashCode()) & 0x7fffffffu);
}

int firstNonZero(const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample(channel, i) != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST(HostDescription, ModuleHoldsOnePlugIn)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile(found, bundlePath);
    ASSERT_EQ(found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ(d.name, juce::String("ZUK!"));
    EXPECT_EQ(d.manufacturerName, juce::String("Brellow Studios"));
    EXPECT_EQ(d.version, juce::String(ZUK_VERSION));
    EXPECT_EQ(d.category, juce::String("Fx"));
    EXPECT_EQ(d.pluginFormatName, juce::String("VST3"));
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST(HostInstance, Identity)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), juce::String("ZUK!"));
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
    EXPECT_TRUE(p->hasEditor());
    // The longest ring the settings allow (seconds, not the minutes a
    // bound on exact silence would give).
    EXPECT_GT(p->getTailLengthSeconds(), 1.0);
    EXPECT_LT(p->getTailLengthSeconds(), 15.0);
    // With a single program there is no program-change parameter, so JUCE's
    // host lists no programs; the program list itself is checked on the
    // component (ModuleFactory.SingleProgramIsNamed).
    EXPECT_EQ(p->getNumPrograms(), 0);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
}

TEST(HostInstance, BusLayoutNegotiation)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& [in, out, accepted] : cases)
        EXPECT_EQ(p->checkBusesLayoutSupported(layout(in, out)), accepted)
            << in.getDescription() << " -> " << out.getDescription();
}

// The plug-in's parameters as the golden listing has them, each with its
// VST3 number, name and value texts, then JUCE's bypass.
TEST(HostInstance, ParametersInHostOrderThenBypass)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto rows = ParameterListing::readGolden();
    ASSERT_EQ(rows.size(), 45u);
    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), 46); // the 45, then JUCE's own bypass

    for (int i = 0; i < 45; ++i)
    {
        const auto& row = rows[static_cast<size_t>(i)];
        ASSERT_EQ(row.size(), ParameterListing::numColumns);
        const auto id = row[ParameterListing::id];
        SCOPED_TRACE(id);
        EXPECT_EQ(row[ParameterListing::index], juce::String(i));
        EXPECT_EQ(params[i]->getName(1024), row[ParameterListing::name]);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(), vst3ParamId(id.toRawUTF8()));
        EXPECT_TRUE(params[i]->isAutomatable());
        for (int t = 0; t < static_cast<int>(std::size(ParameterListing::textPositions)); ++t)
            EXPECT_EQ(params[i]->getText(ParameterListing::textPositions[t], 1024),
                      row[ParameterListing::firstText + t])
                << ParameterListing::textPositions[t];
    }
    EXPECT_EQ(params[45]->getName(1024), juce::String("Bypass"));
    EXPECT_EQ(p->getBypassParameter(), params[45]);
}

TEST(HostInstance, ValueTextsBothWays)
{
    auto p = load();
    ASSERT_NE(p, nullptr);

    // Texts the host shows for normalised values.
    const std::tuple<const char*, float, const char*> shown[] = {
        { "Mode", 0.0f, "Kick" },
        { "Mode", 1.0f, "Drums" },
        { "Kick Punch", 0.675f, "+35 %" },
        { "Drums Width", 0.4f, "-20 %" },
        { "Kick Sub", 0.5f, "0 %" },
        { "Clip", 1.0f, "100 %" },
        { "Clip Type", 0.5f, "Hard" },
        { "EQ High-pass", 0.0f, "Off" },
        { "EQ Low-pass", 1.0f, "Off" },
        { "EQ Low-pass", 0.5f, "6.00 kHz" },
        { "EQ High-pass", 0.5f, "90 Hz" },
        { "EQ Bell 2 Frequency", 0.5f, "1000 Hz" },
        { "EQ Bell 1 Q", 0.5f, "1.00" },
        { "EQ Bell 1 Gain", 0.5f, "0.0 dB" },
        { "Output", 0.0f, "-12.0 dB" },
        { "Ceiling", 1.0f, "-0.1 dB" },
        { "EQ Bell 3 On", 0.0f, "Off" },
        { "EQ High-pass Slope", 1.0f, "48 dB" },
        { "Spectrum Match Level", 1.0f, "On" },
        { "Drums Mix", 1.0f, "100 %" },
    };
    for (const auto& [name, normalised, text] : shown)
    {
        auto* param = findByName(*p, name);
        ASSERT_NE(param, nullptr) << name;
        EXPECT_EQ(param->getText(normalised, 1024), juce::String(text)) << name << " " << normalised;
    }

    // Typed texts, read back as the host's text for the resulting value.
    const std::tuple<const char*, const char*, const char*> typed[] = {
        { "EQ Bell 1 Frequency", "2.5k", "2.50 kHz" },
        { "EQ Bell 1 Frequency", "2.5 KHZ", "20 Hz" },
        { "EQ High-pass", "Off", "Off" },
        { "EQ Low-pass", "nothing", "1.00 kHz" },
        { "Kick Punch", "+35 %", "+35 %" },
        { "Kick Punch", "35", "+35 %" },
        { "Output", "-3", "-3.0 dB" },
        { "Mode", "Snare", "Snare" },
    };
    for (const auto& [name, input, text] : typed)
    {
        auto* param = findByName(*p, name);
        ASSERT_NE(param, nullptr) << name;
        EXPECT_EQ(param->getText(param->getValueForText(input), 1024), juce::String(text))
            << name << " '" << input << "'";
    }
}

TEST(HostInstance, LatencyFollowsTheSampleRate)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const std::pair<double, int> cases[] = { { 48000.0, 742 }, { 44100.0, 687 }, { 96000.0, 1414 }, { 48000.0, 742 } };
    for (const auto& [rate, latency] : cases)
    {
        p->prepareToPlay(rate, 512);
        EXPECT_EQ(settledLatency(*p, latency), latency) << rate;
        p->releaseResources();
    }
}

TEST(HostInstance, StereoImpulseArrivesAfterTheLatency)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> out(2, 2048);
    out.clear();
    for (int start = 0; start < 2048; start += 512)
    {
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        if (start == 0)
        {
            block.setSample(0, 0, 1.0f);
            block.setSample(1, 0, 1.0f);
        }
        p->processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, 512);
    }
    EXPECT_EQ(firstNonZero(out, 0), 742);
    EXPECT_EQ(firstNonZero(out, 1), 742);
    // The limiter holds the impulse at the -1 dB ceiling.
    EXPECT_LE(out.getMagnitude(0, 2048), std::pow(10.0f, -1.0f / 20.0f) + 1.0e-4f);
    EXPECT_GT(out.getMagnitude(0, 2048), 0.5f);
    p->releaseResources();
}

TEST(HostInstance, MonoInputIsWidened)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->setBusesLayout(layout(juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_EQ(p->getTotalNumInputChannels(), 1);
    p->prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    int nonZero = 0;
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(block * 512 + i)));
        p->processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(buffer.getSample(0, i), buffer.getSample(1, i)) << block << " " << i;
            nonZero += buffer.getSample(0, i) != 0.0f;
        }
    }
    EXPECT_GT(nonZero, 1000);
    p->releaseResources();
}

TEST(HostInstance, StateRoundTrip)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const std::pair<const char*, float> settings[] = {
        { "Mode", 0.0f }, { "Kick Click", 0.8f }, { "EQ Bell 2 Gain", 0.25f }, { "Output", 0.3f }, { "Kick Mix", 0.4f },
    };
    for (const auto& [name, value] : settings)
        findByName(*a, name)->setValueNotifyingHost(value);

    juce::MemoryBlock state;
    a->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(findByName(*b, "Kick Click")->getValue(), 0.8f);
    b->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (const auto& [name, value] : settings)
        EXPECT_NEAR(findByName(*b, name)->getValue(), findByName(*a, name)->getValue(), 1.0e-6f) << name;
    EXPECT_EQ(findByName(*b, "Kick Click")->getText(findByName(*b, "Kick Click")->getValue(), 1024),
              juce::String("+60 %"));
}

namespace
{
// Plays the first 100 ms of output (after the latency) straight after
// prepareToPlay in blocks of `blockSize`; the input is kept in `in`.
juce::AudioBuffer<float> playFirst(juce::AudioPluginInstance& p, int blockSize, float level,
                                   juce::AudioBuffer<float>& in)
{
    const int span = 742 + 4800;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> out(2, span);
    in.setSize(2, span);
    for (int start = 0; start < span; start += blockSize)
    {
        const int n = std::min(blockSize, span - start);
        juce::AudioBuffer<float> block(2, n);
        fillDrums(block, start, 48000.0, level);
        for (int c = 0; c < 2; ++c)
            in.copyFrom(c, start, block, c, 0, n);
        p.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, n);
    }
    return out;
}

// How the settings reach the plug-in: set before prepareToPlay, restored
// from a saved state before it, set between prepareToPlay and the first
// block (they then arrive with that block's parameter changes), or set
// before a second prepareToPlay after a playback with other settings.
enum class Arrival
{
    parametersBeforePrepare,
    stateBeforePrepare,
    parametersAfterPrepare,
    beforeSecondPrepare
};
const Arrival everyArrival[] = { Arrival::parametersBeforePrepare, Arrival::stateBeforePrepare,
                                 Arrival::parametersAfterPrepare, Arrival::beforeSecondPrepare };
const char* arrivalName(Arrival a)
{
    switch (a)
    {
        case Arrival::parametersBeforePrepare: return "parameters before prepare";
        case Arrival::stateBeforePrepare: return "state before prepare";
        case Arrival::parametersAfterPrepare: return "parameters after prepare";
        case Arrival::beforeSecondPrepare: return "parameters before a second prepare";
    }
    return "";
}

// A freshly loaded instance, given `settings` (names and normalised values)
// the way `arrival` says and prepared at 48 kHz.
std::unique_ptr<juce::AudioPluginInstance>
prepared(Arrival arrival, const std::vector<std::pair<const char*, float>>& settings, int blockSize = 512)
{
    auto p = load();
    if (p == nullptr)
        return p;
    const auto apply = [&settings](juce::AudioPluginInstance& target)
    {
        for (const auto& [name, value] : settings)
            findByName(target, name)->setValueNotifyingHost(value);
    };
    if (arrival == Arrival::beforeSecondPrepare)
    {
        // A loud playback with the output, the clipper and every Kick macro up.
        for (const char* name :
             { "Output", "Clip", "Kick Punch", "Kick Sub", "Kick Click", "Kick Tight", "Kick Drive" })
            findByName(*p, name)->setValueNotifyingHost(1.0f);
        findByName(*p, "Mode")->setValueNotifyingHost(0.0f);
        p->prepareToPlay(48000.0, blockSize);
        juce::AudioBuffer<float> in;
        playFirst(*p, blockSize, 0.9f, in);
        p->releaseResources();
        for (auto* param : p->getParameters())
            param->setValueNotifyingHost(param->getDefaultValue());
    }
    if (arrival == Arrival::stateBeforePrepare)
    {
        auto source = load();
        apply(*source);
        juce::MemoryBlock state;
        source->getStateInformation(state);
        p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    else if (arrival != Arrival::parametersAfterPrepare)
    {
        apply(*p);
    }
    p->prepareToPlay(48000.0, blockSize);
    if (arrival == Arrival::parametersAfterPrepare)
        apply(*p);
    return p;
}
} // namespace

// A ceiling of -3 dB holds from the first sample of every playback.
TEST(HostFirstBlock, CeilingHoldsFromTheFirstSample)
{
    for (const auto arrival : everyArrival)
    {
        SCOPED_TRACE(arrivalName(arrival));
        auto p = prepared(arrival, { { "Ceiling", 0.0f }, { "Clip", 0.5f } });
        ASSERT_NE(p, nullptr);
        juce::AudioBuffer<float> in;
        const auto out = playFirst(*p, 512, 1.4f, in); // hot drums, peaks above 0 dBFS
        const float peak =
            std::max(out.getMagnitude(0, 0, out.getNumSamples()), out.getMagnitude(1, 0, out.getNumSamples()));
        RecordProperty(std::string("peakDb ") + arrivalName(arrival),
                       juce::String(20.0f * std::log10(peak), 2).toStdString());
        EXPECT_LE(peak, std::pow(10.0f, -3.0f / 20.0f));
        p->releaseResources();
    }
}

// Drums Mix 0 % is the dry input, one latency late, from the first sample.
TEST(HostFirstBlock, DryMixIsDryFromTheFirstSample)
{
    for (const auto arrival : everyArrival)
    {
        SCOPED_TRACE(arrivalName(arrival));
        auto p = prepared(arrival, { { "Mode", 1.0f }, { "Drums Mix", 0.0f } });
        ASSERT_NE(p, nullptr);
        juce::AudioBuffer<float> in;
        const auto out = playFirst(*p, 512, 0.4f, in);
        double diff = 0.0, energy = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i + 742 < out.getNumSamples(); ++i)
            {
                const double d = out.getSample(c, i + 742) - in.getSample(c, i);
                diff += d * d;
                energy += static_cast<double>(in.getSample(c, i)) * in.getSample(c, i);
            }
        ASSERT_GT(energy, 1.0);
        RecordProperty(std::string("differenceDb ") + arrivalName(arrival),
                       juce::String(10.0 * std::log10(std::max(diff, 1.0e-30) / energy), 1).toStdString());
        EXPECT_EQ(diff, 0.0);
        p->releaseResources();
    }
}

// The output gain: every sample of the first block, longer than the
// latency, carries exactly the set gain.
TEST(HostFirstBlock, OutputGainHoldsFromTheFirstSample)
{
    auto reference = prepared(Arrival::parametersBeforePrepare, {}, 8192);
    ASSERT_NE(reference, nullptr);
    juce::AudioBuffer<float> in;
    const auto unity = playFirst(*reference, 8192, 0.4f, in);
    const float g = std::pow(10.0f, -12.0f * 0.05f);
    for (const auto arrival : everyArrival)
    {
        SCOPED_TRACE(arrivalName(arrival));
        auto p = prepared(arrival, { { "Output", 0.0f } }, 8192); // -12 dB
        ASSERT_NE(p, nullptr);
        const auto out = playFirst(*p, 8192, 0.4f, in);
        int nonZero = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_EQ(out.getSample(c, i), unity.getSample(c, i) * g) << c << " " << i;
                nonZero += out.getSample(c, i) != 0.0f;
            }
        EXPECT_GT(nonZero, 8000);
        p->releaseResources();
    }
}

namespace
{
// The plug-in's own state inside the host's: the JUCE host keeps the
// component's state blob as base64 text of an "IComponent" element.
juce::MemoryBlock componentState(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock hostState;
    p.getStateInformation(hostState);
    const auto head =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock component;
    if (head != nullptr)
        if (const auto* child = head->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

// Hands the plug-in a component state as a host restoring a project would.
void setComponentState(juce::AudioPluginInstance& p, const juce::MemoryBlock& component)
{
    juce::MemoryBlock hostState;
    p.getStateInformation(hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    ASSERT_NE(head, nullptr);
    auto* child = head->getChildByName("IComponent");
    ASSERT_NE(child, nullptr);
    child->deleteAllTextElements();
    child->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*head, changed);
    p.setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
}

// The PARAM values of the plug-in's saved state, by ID, as written.
std::map<juce::String, juce::String> savedValues(juce::AudioPluginInstance& p)
{
    std::map<juce::String, juce::String> values;
    const auto blob = componentState(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml != nullptr)
        for (const auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = param->getStringAttribute("value");
    return values;
}
} // namespace

// States JUCE's XML reader hangs on (a processing instruction followed by
// text) or reads past its buffer on (a reference cut off at the end): the
// plug-in refuses them at once and keeps every value.
TEST(HostInstance, HostileStatesReturnAndChangeNothing)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    findByName(*p, "Output")->setValueNotifyingHost(0.3f);
    findByName(*p, "Kick Click")->setValueNotifyingHost(0.8f);
    const auto before = savedValues(*p);
    ASSERT_EQ(before.size(), 45u);

    const std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string texts[] = {
        d + "<ZUK uiScale=\"1.0\"><?x?>a</ZUK>",
        d + "<ZUK uiScale=\"1.0\"><PARAM id=\"output\" value=\"0.0\"><?x?>a</PARAM></ZUK>",
        d + "<ZUK uiScale=\"1.0\">&#x",
        d + "<ZUK uiScale=\"1.0&#x",
    };
    for (const auto& text : texts)
    {
        setComponentState(*p, stateContainer(text));
        EXPECT_EQ(savedValues(*p), before) << text;
    }

    // A state the plug-in wrote still restores through the same path.
    auto other = load();
    ASSERT_NE(other, nullptr);
    setComponentState(*other, componentState(*p));
    EXPECT_EQ(savedValues(*other), before);
}

// Non-finite values from the host, typed texts that are not finite numbers,
// and saved states holding them: no parameter becomes non-finite and the
// saved state never holds "nan" or "inf".
TEST(HostInstance, NonFiniteValuesNeverReachAParameter)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const auto processBlock = [&]
    {
        buffer.clear();
        buffer.setSample(0, 0, 0.5f);
        p->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
    };

    findByName(*p, "Output")->setValueNotifyingHost(0.3f);
    findByName(*p, "Ceiling")->setValueNotifyingHost(0.7f);
    processBlock();
    const auto before = savedValues(*p);
    ASSERT_EQ(before.size(), 45u);

    // Typed texts reach the plug-in's own text reading.
    auto* output = findByName(*p, "Output");
    for (const auto* text : { "nan", "-nan", "inf", "-inf", "1e999" })
        EXPECT_FLOAT_EQ(output->getValueForText(text), 0.3f) << text;
    EXPECT_EQ(output->getText(output->getValueForText("-3 dB"), 1024), juce::String("-3.0 dB"));
    EXPECT_EQ(output->getText(output->getValueForText(""), 1024), juce::String("0.0 dB"));
    EXPECT_EQ(output->getText(output->getValueForText("1e39"), 1024), juce::String("6.0 dB"));

    // Host values, through the controller and through the audio path. JUCE's
    // VST3 layer limits infinities to the range's ends itself; a NaN passes
    // it and the parameter ignores it.
    for (int i = 0; i < 45; ++i) // ours; the bypass after them is JUCE's
        p->getParameters()[i]->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    processBlock();
    EXPECT_EQ(savedValues(*p), before);
    for (const float bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        for (int i = 0; i < 45; ++i)
            p->getParameters()[i]->setValueNotifyingHost(bad);
        processBlock();
        const auto values = savedValues(*p);
        EXPECT_EQ(values.at("output"), bad > 0 ? "6.0" : "-12.0");
        for (const auto& [id, value] : values)
            EXPECT_TRUE(std::isfinite(value.getDoubleValue())) << id << " " << value;
    }

    // A saved state with non-finite values restores those parameters to
    // their defaults.
    const auto current = savedValues(*p);
    const auto blob = componentState(*p);
    // The container's text; JUCE's own data follows the container.
    auto text = std::string(static_cast<const char*>(blob.getData()) + 8,
                            juce::ByteOrder::littleEndianInt(static_cast<const char*>(blob.getData()) + 4));
    for (const auto* id : { "output", "ceiling" })
    {
        const std::string key = std::string("id=\"") + id + "\" value=\"";
        const auto at = text.find(key) + key.size();
        text.replace(at, text.find('"', at) - at, "nan");
    }
    setComponentState(*p, stateContainer(text));
    const auto restored = savedValues(*p);
    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    const auto defaults = savedValues(*fresh);
    EXPECT_EQ(restored.at("output"), defaults.at("output"));
    EXPECT_EQ(restored.at("ceiling"), defaults.at("ceiling"));
    EXPECT_EQ(restored.at("k1"), current.at("k1"));
    for (const auto& [id, value] : restored)
        EXPECT_TRUE(std::isfinite(value.getDoubleValue()) && !value.containsIgnoreCase("nan")
                    && !value.containsIgnoreCase("inf"))
            << id << " " << value;
}
