#pragma once
#include <juce_core/juce_core.h>
#include <string>

// A saved-state container as copyXmlToBinary lays it out ("VC2!", the text's
// length, the text, a zero byte), around any text, so tests can hand the
// plug-in states it would never write itself.
inline juce::MemoryBlock stateContainer(const std::string& text)
{
    juce::MemoryBlock m;
    m.append("VC2!", 4);
    const auto n = static_cast<juce::uint32>(text.size());
    const juce::uint8 length[4] = { (juce::uint8) n, (juce::uint8)(n >> 8), (juce::uint8)(n >> 16),
                                    (juce::uint8)(n >> 24) };
    m.append(length, 4);
    m.append(text.data(), text.size());
    m.append("", 1);
    return m;
}
