#include "SummaryState.h"

namespace
{
juce::Identifier analysisChildName(Mode mode) { return juce::Identifier("Analysis" + juce::String(modeIndex(mode))); }

// JUCE's MemoryBlock::fromBase64Encoding trusts the byte count before the
// "." (a huge or negative one makes it allocate gigabytes) and fills a short
// text with zeros. Only the exact form a 200-byte summary takes is decoded.
bool decodeSummaryText(const juce::String& text, AnalysisSummary& out)
{
    static const juce::String alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    constexpr int characters = (AnalysisSummary::byteSize * 8 + 5) / 6; // 267
    const auto prefix = juce::String(AnalysisSummary::byteSize) + ".";
    if (!text.startsWith(prefix) || text.length() != prefix.length() + characters
        || !text.substring(prefix.length()).containsOnly(alphabet))
        return false;

    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(text) || block.getSize() != static_cast<size_t>(AnalysisSummary::byteSize))
        return false;

    AnalysisSummary summary;
    if (!AnalysisSummary::fromBytes(block.getData(), block.getSize(), summary))
        return false;
    // A record with a non-finite field would poison filters for good.
    if (summary.version != AnalysisSummary::currentVersion || !summary.isWellFormed())
        return false;
    out = summary;
    return true;
}
} // namespace

namespace SummaryState
{
void write(juce::ValueTree& state, AnalysisRuns& runs)
{
    for (const Mode mode : allModes)
    {
        const auto old = state.getChildWithName(analysisChildName(mode));
        if (old.isValid())
            state.removeChild(old, nullptr);
    }

    for (const Mode mode : allModes)
    {
        const auto summary = runs.getSummary(mode);
        if (summary.valid == 0)
            continue;
        juce::ValueTree child(analysisChildName(mode));
        child.setProperty("version", static_cast<int>(summary.version), nullptr);
        const auto bytes = summary.toBytes();
        child.setProperty("data", juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding(), nullptr);
        // The kick's key, measured from audio the summary does not hold.
        if (mode == Mode::kick)
            if (const double key = runs.kickKeyHz(); key > 0.0)
                child.setProperty("key", juce::String(key, 3), nullptr);
        state.appendChild(child, nullptr);
    }
}

Children take(juce::ValueTree& state)
{
    Children children;
    for (const Mode mode : allModes)
    {
        auto& child = children[AnalysisRuns::slotOf(mode)];
        child = state.getChildWithName(analysisChildName(mode));
        if (child.isValid())
            state.removeChild(child, nullptr);
    }
    return children;
}

void restore(const Children& children, AnalysisRuns& runs)
{
    for (const Mode mode : allModes)
    {
        const auto& child = children[AnalysisRuns::slotOf(mode)];
        AnalysisSummary summary;
        // A summary measured in another mode would count as this mode's and
        // stop its run from ever starting.
        if (!child.isValid() || !decodeSummaryText(child.getProperty("data").toString(), summary)
            || summary.mode != modeIndex(mode))
            continue;
        runs.restoreSlot(mode, summary);
        if (mode == Mode::kick)
            runs.restoreKickKey(child.getProperty("key").toString().getDoubleValue());
    }
}
} // namespace SummaryState
