// The host-visible parameter listing and the saved-state bytes, held byte
// for byte against the files in tests/plugin/golden. A mismatch leaves what
// the processor gives in golden-actual/ (in the working folder) to compare.

#include "ParameterListing.h"
#include "ProcessorProbe.h"
#include "ZUKProcessor.h"
#include <gtest/gtest.h>
#include <set>

namespace
{
// The returned words are written into the golden listing, so changing one changes the expected
// file. A ranged parameter of some other class is listed as "other" and not dropped.
const char* kindOf(juce::RangedAudioParameter& p)
{
    if (dynamic_cast<juce::AudioParameterFloat*>(&p) != nullptr)
        return "float";
    if (dynamic_cast<juce::AudioParameterChoice*>(&p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
        return "bool";
    return "other";
}

// Builds the text compared with the golden listing: a header row, then one row per parameter in
// the order the host sees. Header and fields are matched only by position, so a column added to
// one must be added at the same place in the other.
juce::String listing(ZUKProcessor& processor)
{
    using namespace ParameterListing;
    juce::StringArray header { "# index",     "id",       "name",     "kind",       "version", "start",
                               "end",         "interval", "skew",     "steps",      "default", "default normalised",
                               "raw default", "label",    "category", "automatable" };
    // One further column for each sample position, filled by the matching loop over the same
    // positions at the end of each row.
    for (const float position : textPositions)
        header.add("text at " + juce::String(position));
    juce::String text = row(header);

    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        // Such a parameter still gets a line under its index, so it shows up as a difference in
        // the listing and the numbering of the others stays true.
        if (p == nullptr)
        {
            text << i << "\tnot a ranged parameter\n";
            continue;
        }
        const auto& range = p->getNormalisableRange();
        // The pointer is null for a parameter that the value tree state does not manage; the raw
        // default column then reads "none".
        const auto* raw = processor.parameters.getRawParameterValue(p->getParameterID());
        juce::StringArray fields { juce::String(i),
                                   p->getParameterID(),
                                   p->getName(1024),
                                   kindOf(*p),
                                   juce::String(p->getVersionHint()),
                                   number(range.start),
                                   number(range.end),
                                   number(range.interval),
                                   number(range.skew),
                                   juce::String(p->getNumSteps()),
                                   number(p->convertFrom0to1(p->getDefaultValue())),
                                   number(p->getDefaultValue()),
                                   raw != nullptr ? number(raw->load()) : juce::String("none"),
                                   p->getLabel(),
                                   juce::String(static_cast<int>(p->getCategory())),
                                   p->isAutomatable() ? "1" : "0" };
        // The positions are normalised, so the columns record how the parameter words its value at
        // fixed points of its range.
        for (const float position : textPositions)
            fields.add(p->getText(position, 1024));
        text << row(fields);
    }
    return text;
}

juce::MemoryBlock savedState(ZUKProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

// Takes a value in the parameter's own units and normalises it, as setValueNotifyingHost expects 0
// to 1. On an unknown id the assertion records a failure and leaves only this helper; the calling
// test goes on.
void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// A summary as a finished run leaves it, with values in every field the
// match targets read.
AnalysisSummary summaryFor(Mode mode)
{
    AnalysisSummary s;
    s.mode = modeIndex(mode);
    // A summary with a nonzero valid field is the kind that ReleasedStatesLoadAsWritten expects to
    // find stored as an Analysis child.
    s.valid = 1;
    s.hitCount = 6;
    s.peakDb = -7.0f;
    s.rmsDb = -19.0f;
    s.kickPitchHz = 62.0f;
    s.snareBodyHz = 210.0f;
    s.snareRingHz = 600.0f;
    s.ringFraction = 0.8f;
    s.pitchedFraction = 0.9f;
    return s;
}

// The states whose saved bytes are kept, by golden file name.
struct StateCase
{
    // Names the file in the golden folder, the copy left in golden-actual and the trace shown on a
    // failure.
    const char* file;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes through the processor.
    void (*prepare)(ZUKProcessor&);
};

// The saved bytes depend on every value set here, so an edit to a case needs a new golden file to
// match.
const StateCase stateCases[] = {
    { "state-default.bin", [](ZUKProcessor&) {} },
    { "state-edited.bin",
      [](ZUKProcessor& p)
      {
          // Plain values, which setPlain normalises. The bare integers are accepted in the braces
          // because they are constants that a float holds exactly.
          const std::pair<const char*, float> values[] = {
              { "mode", 0 },      { "k1", 0.35f },    { "k5", -1 },      { "s3", 0.5f },   { "d5", -0.2f },
              { "clip", 0.5f },   { "clipType", 2 },  { "eqHp", 120 },   { "eqLp", 8000 }, { "eq1f", 350 },
              { "eq2g", -3 },     { "eq2q", 2.5f },   { "eq3g", 4.4f },  { "eq1on", 0 },   { "eqLpOn", 0 },
              { "eqHpSlope", 0 }, { "eqLpSlope", 2 }, { "output", -6 },  { "trim", 3 },    { "ceiling", -0.5f },
              { "specMatch", 0 }, { "kMix", 0.4f },   { "dMix", 0.75f },
          };
          for (const auto& [id, value] : values)
              setPlain(p, id, value);
          // Adds the view properties, so this file covers them as well as the parameter values.
          p.parameters.state.setProperty("uiScale", 1.25, nullptr);
          p.parameters.state.setProperty("waveView", true, nullptr);
      } },
    { "state-analysed.bin",
      [](ZUKProcessor& p)
      {
          setPlain(p, "mode", 1);
          setPlain(p, "s2", -0.6f);
          // Only kick and snare are published, so the state is saved with some summaries present
          // and any other mode without one.
          ProcessorProbe::publish(p, Mode::kick, summaryFor(Mode::kick));
          ProcessorProbe::publish(p, Mode::snare, summaryFor(Mode::snare));
      } },
};

// The result of the load is ignored: a missing or unreadable file gives an empty block. Callers
// therefore check the size, or a lost file would look like a changed state.
juce::MemoryBlock golden(const juce::String& file)
{
    juce::MemoryBlock data;
    ParameterListing::goldenDir().getChildFile(file).loadFileAsData(data);
    return data;
}

// Leaves the processor's version beside the working folder for comparing.
void keepActual(const juce::String& file, const juce::MemoryBlock& data)
{
    // Creating a folder that already exists does no harm, and an older copy of the file is
    // replaced. Failures to write are not reported, since the test has its own mismatch to report.
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile("golden-actual");
    dir.createDirectory();
    dir.getChildFile(file).replaceWithData(data.getData(), data.getSize());
}
} // namespace

TEST(Golden, ParameterListingIsUnchanged)
{
    ZUKProcessor processor;
    const auto text = listing(processor);
    // The byte count leaves out the terminating zero, so the golden file is plain text with
    // nothing after the last row.
    const juce::MemoryBlock actual(text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto expected = golden(ParameterListing::listingFile().getFileName());
    // Done before the assertion below, which ends the test when the golden file is missing; the
    // actual listing is then still there to look at.
    if (actual != expected)
        keepActual(ParameterListing::listingFile().getFileName(), actual);
    ASSERT_GT(expected.getSize(), 0u) << ParameterListing::listingFile().getFullPathName();
    // Compared inside EXPECT_TRUE so that a failure prints the readable listing, not a dump of two
    // memory blocks.
    EXPECT_TRUE(actual == expected) << text;
}

// Reads the golden file alone and creates no processor, so it checks that the kept listing is
// complete, well formed and free of repeated ids.
TEST(Golden, ListingHasEveryParameterOnce)
{
    const auto rows = ParameterListing::readGolden();
    ASSERT_EQ(rows.size(), static_cast<size_t>(Parameters::numParameters));
    std::set<juce::String> ids;
    for (const auto& r : rows)
    {
        // Does not stop the loop on a short row. Indexing a StringArray past its end yields an
        // empty string, so the id check below can still run.
        EXPECT_EQ(r.size(), ParameterListing::numColumns) << r.joinIntoString(" | ");
        EXPECT_TRUE(ids.insert(r[ParameterListing::id]).second) << r[ParameterListing::id];
    }
}

TEST(Golden, SavedStatesAreUnchanged)
{
    for (const auto& c : stateCases)
    {
        SCOPED_TRACE(c.file);
        // A fresh processor for each case, so no edit or summary carries over from the one before.
        ZUKProcessor processor;
        c.prepare(processor);
        const auto actual = savedState(processor);
        const auto expected = golden(c.file);
        if (actual != expected)
            keepActual(c.file, actual);
        // An expectation, not an assertion, so one missing file does not keep the remaining states
        // from being checked.
        EXPECT_GT(expected.getSize(), 0u);
        EXPECT_TRUE(actual == expected);
    }
}

// Each kept state, restored into a fresh processor, saves to the same bytes.
TEST(Golden, SavedStatesRestoreToTheSameBytes)
{
    for (const auto& c : stateCases)
    {
        SCOPED_TRACE(c.file);
        const auto expected = golden(c.file);
        EXPECT_GT(expected.getSize(), 0u);
        ZUKProcessor processor;
        processor.setStateInformation(expected.getData(), static_cast<int>(expected.getSize()));
        // Byte equality after a load and a save means that no value may drift on its way through
        // the range conversion, and nothing stored may be dropped or added.
        EXPECT_TRUE(savedState(processor) == expected);
    }
}

// The states a released version wrote load as that version meant them: every
// parameter takes the value its PARAM child holds, the view properties and
// every summary arrive. These files never change with the code.
TEST(Golden, ReleasedStatesLoadAsWritten)
{
    // The released states sit in a folder beside the golden one and are searched for in its
    // subfolders too.
    const auto folder = ParameterListing::goldenDir().getSiblingFile("released");
    const auto files = folder.findChildFiles(juce::File::findFiles, true, "*.bin");
    // Without a minimum, an absent or empty folder would leave the loop with nothing to do and the
    // test would pass.
    ASSERT_GE(files.size(), 3) << folder.getFullPathName();
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFullPathName());
        juce::MemoryBlock blob;
        ASSERT_TRUE(file.loadFileAsData(blob));
        // Decoded directly with JUCE, not through the processor, so the expected values do not
        // come from the code under test. A blob that is not in JUCE's binary XML form gives null.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_NE(xml, nullptr);

        ZUKProcessor processor;
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        std::set<juce::String> named;
        for (const auto* child : xml->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = child->getStringAttribute("id");
            named.insert(id);
            auto* param = processor.parameters.getParameter(id);
            ASSERT_NE(param, nullptr) << id;
            // Sends the stored number through the same conversion to 0 to 1 and back that a
            // parameter applies, so the exact comparison below is not upset by rounding or by
            // snapping to the range's steps.
            const auto expected =
                param->convertFrom0to1(param->convertTo0to1(static_cast<float>(child->getDoubleAttribute("value"))));
            EXPECT_EQ(processor.parameters.getRawParameterValue(id)->load(), expected) << id;
        }
        // Parameters added since (the monitoring switches) start at their defaults.
        EXPECT_GE(named.size(), 43u);
        for (const auto& definition : Parameters::table)
            if (named.count(definition.id) == 0)
                EXPECT_EQ(processor.parameters.getRawParameterValue(definition.id)->load(), definition.defaultValue)
                    << definition.id;
        // Compared as text, because an XML attribute is text. Where the file lacks the attribute,
        // the restored property must read as empty too.
        for (const auto* property : Parameters::viewProperties)
            EXPECT_EQ(processor.parameters.state.getProperty(property).toString(), xml->getStringAttribute(property))
                << property;
        for (const Mode mode : allModes)
        {
            const auto* child = xml->getChildByName("Analysis" + juce::String(modeIndex(mode)));
            const auto summary = processor.getSummary(mode);
            // Checks both directions: a stored child must give a valid summary, and a mode without
            // a child must not have gained one.
            EXPECT_EQ(summary.valid != 0, child != nullptr) << modeIndex(mode);
            if (child == nullptr)
                continue;
            // Encodes the restored summary again and compares it with the stored text, which
            // covers every byte that toBytes writes without naming the fields.
            const auto bytes = summary.toBytes();
            EXPECT_EQ(juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding(),
                      child->getStringAttribute("data"));
        }
    }
}
