// Saved-state texts JUCE's XML reader must never see: each leaves the
// instance as it was; a state we wrote still loads.
#include "StateGuard.h"
#include "ZUKProcessor.h"

#include <gtest/gtest.h>

namespace
{
void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

float getPlain(ZUKProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

juce::MemoryBlock container(const juce::String& text)
{
    juce::MemoryBlock m;
    m.append("VC2!", 4);
    const auto n = static_cast<uint32_t>(text.getNumBytesAsUTF8());
    const uint8_t length[4] = { (uint8_t) n, (uint8_t) (n >> 8), (uint8_t) (n >> 16), (uint8_t) (n >> 24) };
    m.append(length, 4);
    m.append(text.toRawUTF8(), n);
    m.append("", 1);
    return m;
}
} // namespace

TEST(StateGuard, RefusesTextsTheXmlReaderCannotReadSafely)
{
    ZUKProcessor source;
    setPlain(source, "k1", 0.9f);
    juce::MemoryBlock valid;
    source.getStateInformation(valid);
    ASSERT_TRUE(StateGuard::isReadable(valid.getData(), (int) valid.getSize()));

    std::vector<juce::MemoryBlock> blobs;

    // A UTF-8 lead byte without its continuation bytes (found by fuzzing:
    // the reader ran past the end of the text).
    juce::MemoryBlock cut(valid);
    auto* text = static_cast<char*>(cut.getData()) + 8;
    const int at = juce::String(text).indexOf("k1");
    ASSERT_GT(at, 0);
    text[at] = (char) 0xf4;
    blobs.push_back(cut);

    // A document type: JUCE expands its entities recursively.
    const juce::String xmlText = juce::AudioProcessor::getXmlFromBinary(valid.getData(), (int) valid.getSize())->toString();
    const auto withDtd = container(xmlText.replaceFirstOccurrenceOf("<ZUK", "<!DOCTYPE ZUK [ <!ENTITY a \"b\"> ]><ZUK"));
    ASSERT_NE(juce::AudioProcessor::getXmlFromBinary(withDtd.getData(), (int) withDtd.getSize()), nullptr);
    blobs.push_back(withDtd);

    // Deep nesting: the reader recurses once per level.
    juce::String deep = "<ZUK>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    blobs.push_back(container(deep));

    for (size_t i = 0; i < blobs.size(); ++i)
    {
        EXPECT_FALSE(StateGuard::isReadable(blobs[i].getData(), (int) blobs[i].getSize())) << i;
        ZUKProcessor p;
        setPlain(p, "k1", -0.25f);
        p.setStateInformation(blobs[i].getData(), (int) blobs[i].getSize());
        EXPECT_FLOAT_EQ(getPlain(p, "k1"), -0.25f) << i;
    }

    ZUKProcessor p;
    p.setStateInformation(valid.getData(), (int) valid.getSize());
    EXPECT_FLOAT_EQ(getPlain(p, "k1"), 0.9f);
}
