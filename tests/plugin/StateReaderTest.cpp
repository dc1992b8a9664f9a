// The saved-state reader: every state the plug-in writes reads back as the
// tree it came from; any text outside that grammar is refused, changes
// nothing and returns at once (JUCE's own XML reader hangs or reads past its
// buffer on some of them).
#include "StateReader.h"
#include "StateContainer.h"
#include "ZUKProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <string>

using namespace std::string_literals;

namespace
{
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

void setPlain(ZUKProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

float getPlain(ZUKProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

juce::MemoryBlock containerOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

juce::ValueTree read(const juce::MemoryBlock& blob)
{
    return StateReader::readContainer(blob.getData(), static_cast<int>(blob.getSize()));
}

// The tree JUCE's own reader makes of a container (only for texts known to
// be safe for it).
juce::ValueTree juceRead(const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
}

std::string textOf(const juce::MemoryBlock& blob)
{
    return { static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9 };
}

// A state as the plug-in saves it, with odd values everywhere a value goes.
juce::ValueTree oddState()
{
    ZUKProcessor p;
    const std::pair<const char*, float> values[] = {
        { "k1", 0.1234567f }, { "k2", -1.0f },      { "k3", 1.0f },     { "s1", 1.0e-7f },  { "s2", -3.0e-6f },
        { "eqHp", 20.5f },    { "eqLp", 19899.9f }, { "eq1f", 999.6f }, { "eq2q", 0.3f },   { "ceiling", -0.1f },
        { "output", 5.9f },   { "trim", -11.99f },  { "mode", 1.0f },   { "eqHpOn", 0.0f }, { "clipType", 2.0f },
    };
    for (const auto& [id, v] : values)
        setPlain(p, id, v);
    auto state = p.parameters.copyState();
    state.setProperty("uiScale", 1.25, nullptr);
    state.setProperty("waveView", true, nullptr);
    for (int mode = 0; mode < 3; ++mode)
    {
        juce::ValueTree child("Analysis" + juce::String(mode));
        child.setProperty("version", 1, nullptr);
        juce::MemoryBlock bytes(200);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = static_cast<char>((i * 37 + static_cast<size_t>(mode)) & 0xff);
        child.setProperty("data", bytes.toBase64Encoding(), nullptr);
        state.appendChild(child, nullptr);
    }
    return state;
}

// Every character class JUCE's writer treats differently in an attribute:
// plain, the five escaped ones, controls and line breaks (numeric
// references), and characters beyond ASCII.
const juce::String awkwardText = juce::String::fromUTF8("a&b<c>d\"e'f\tg\nh\ri\x01j\x7f k\xc3\xa9 \xe2\x82\xac "
                                                        "\xf0\x9f\x98\x80 ?!#[]{}|\\~`^ ;:=");
} // namespace

TEST(StateReader, ReadsEveryStateThePluginWritesAsTheTreeItCameFrom)
{
    auto odd = oddState();
    auto awkward = odd.createCopy();
    awkward.setProperty("note", awkwardText, nullptr);
    awkward.getChild(0).setProperty("empty", "", nullptr);
    awkward.setProperty("blob", juce::var(juce::MemoryBlock("\x00\x01\xff", 3)), nullptr); // written as base64:blob

    ZUKProcessor fresh;
    const juce::ValueTree trees[] = { fresh.parameters.copyState(), odd, awkward };
    for (const auto& tree : trees)
    {
        const auto blob = containerOf(tree);
        const auto read1 = read(blob);
        ASSERT_TRUE(read1.isValid()) << textOf(blob);
        // As JUCE's reader makes it, and written again to the same bytes.
        EXPECT_TRUE(read1.isEquivalentTo(juceRead(blob))) << textOf(blob);
        EXPECT_EQ(textOf(containerOf(read1)), textOf(blob));
        EXPECT_EQ(read1.getProperty("note").toString(), tree.getProperty("note").toString());
    }
    const auto awkwardRead = read(containerOf(awkward));
    ASSERT_NE(awkwardRead.getProperty("blob").getBinaryData(), nullptr);
    EXPECT_EQ(*awkwardRead.getProperty("blob").getBinaryData(), juce::MemoryBlock("\x00\x01\xff", 3));

    // JUCE's multi-line layout (indentation, attributes wrapped onto new
    // lines) and a text without the declaration read the same.
    const auto xml = awkward.createXml();
    for (const auto& text : { xml->toString(), xml->toString(juce::XmlElement::TextFormat().withoutHeader()),
                              xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()) })
    {
        const auto utf8 = text.toStdString();
        const auto tree = StateReader::readDocument(utf8.data(), utf8.size());
        EXPECT_TRUE(tree.isEquivalentTo(juceRead(stateContainer(utf8)))) << utf8;
        EXPECT_TRUE(tree.isEquivalentTo(read(containerOf(awkward))));
    }
}

TEST(StateReader, ProcessorRestoresAnOddStateExactly)
{
    ZUKProcessor source;
    const auto odd = oddState();
    const auto blob = containerOf(odd);
    source.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    ZUKProcessor restored;
    restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (auto* param : source.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(param)->paramID;
        EXPECT_EQ(restored.parameters.getRawParameterValue(id)->load(),
                  source.parameters.getRawParameterValue(id)->load())
            << id;
    }
    EXPECT_EQ(restored.parameters.state.getProperty("uiScale").toString(), "1.25");
    EXPECT_EQ(restored.parameters.state.getProperty("waveView").toString(), "1");

    juce::MemoryBlock again;
    restored.getStateInformation(again);
    EXPECT_EQ(textOf(again), textOf(saved));
}

// Each text below is refused whole: the first ones hang JUCE 7's reader or
// make it read past its buffer; the others are constructs the plug-in never
// writes.
TEST(StateReader, RefusesEverythingOutsideTheWrittenGrammar)
{
    const std::string d = declaration;
    const std::string root = "<ZUK uiScale=\"1.0\">";
    const std::string param = "<PARAM id=\"k1\" value=\"0.5\"/>";
    // Elements nested n deep.
    const auto nested = [](int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "<a>";
        for (int i = 0; i < n; ++i)
            s += "</a>";
        return s;
    };
    const std::string deepMillion = []
    {
        std::string s = "<ZUK>";
        for (int i = 0; i < 100000; ++i)
            s += "<a>";
        return s;
    }();

    // The root with n empty children, and an element with n attributes.
    const auto children = [&](int n)
    {
        std::string s = root;
        for (int i = 0; i < n; ++i)
            s += "<a/>";
        return s + "</ZUK>";
    };
    const auto attributes = [](int n)
    {
        std::string s = "<ZUK";
        for (int i = 0; i < n; ++i)
            s += " a" + std::to_string(i) + "=\"1\"";
        return s + "/>";
    };

    const std::pair<const char*, std::string> cases[] = {
        // Hangs JUCE's reader: a processing instruction followed by text.
        { "instruction then text", d + root + "<?x?>a</ZUK>" },
        { "instruction then text, one level deeper", d + root + "<PARAM id=\"k1\" value=\"0.5\"><?x?>a</PARAM></ZUK>" },
        // Reads past JUCE's buffer: a character reference cut off by the end.
        { "cut-off reference in text", d + root + "&#x" },
        { "cut-off reference in attribute", d + "<ZUK uiScale=\"1.0&#x" },
        { "cut-off decimal reference in attribute", d + "<ZUK uiScale=\"1.0&#1" },
        { "cut-off named reference in attribute", d + "<ZUK uiScale=\"1.0&am" },
        // Markup the plug-in never writes.
        { "instruction before the root", d + "<?x?>" + root + "</ZUK>" },
        { "instruction inside the root", d + root + "<?x?></ZUK>" },
        { "comment", d + root + "<!-- c --></ZUK>" },
        { "comment before the root", d + "<!-- c -->" + root + "</ZUK>" },
        { "CDATA", d + root + "<![CDATA[x]]></ZUK>" },
        { "document type", d + "<!DOCTYPE ZUK [ <!ENTITY a \"b\"> ]>" + root + "</ZUK>" },
        { "text content", d + root + "a</ZUK>" },
        { "reference outside an attribute", d + root + "&amp;</ZUK>" },
        { "unknown entity", d + "<ZUK uiScale=\"&a;\"/>" },
        { "hexadecimal reference", d + "<ZUK uiScale=\"&#x31;\"/>" },
        { "reference to character 0", d + "<ZUK uiScale=\"&#0;\"/>" },
        { "reference beyond Unicode", d + "<ZUK uiScale=\"&#1114112;\"/>" },
        { "reference to a surrogate", d + "<ZUK uiScale=\"&#55296;\"/>" },
        { "reference of too many digits", d + "<ZUK uiScale=\"&#00000065;\"/>" },
        { "raw '<' in a value", d + "<ZUK uiScale=\"<\"/>" },
        { "raw tab in a value", d + "<ZUK uiScale=\"\t\"/>" },
        { "UTF-8 lead byte cut off at the end", d + "<ZUK uiScale=\"\xf4" },
        { "UTF-8 lead byte without continuation", d + "<ZUK uiScale=\"\xf4\"/>" },
        { "overlong UTF-8", d + "<ZUK uiScale=\"\xc0\x80\"/>" },
        { "UTF-8 surrogate", d + "<ZUK uiScale=\"\xed\xa0\x80\"/>" },
        { "UTF-8 beyond Unicode", d + "<ZUK uiScale=\"\xf4\x90\x80\x80\"/>" },
        { "byte-order mark", "\xef\xbb\xbf" + d + "<ZUK/>" },
        { "zero byte inside", d + "<ZUK/>\0"s },
        { "single-quoted value", d + "<ZUK uiScale='1.0'/>" },
        { "unquoted value", d + "<ZUK uiScale=1.0/>" },
        { "attribute without a value", d + "<ZUK uiScale/>" },
        { "attributes without space between", d + "<ZUK a=\"1\"b=\"2\"/>" },
        { "repeated attribute", d + "<ZUK a=\"1\" a=\"2\"/>" },
        { "binary property without a name", d + "<ZUK base64:=\"0.\"/>" },
        { "binary property of a negative size", d + "<ZUK base64:a=\"-1.AB\"/>" },
        { "binary property of a huge size", d + "<ZUK base64:a=\"2000000000.AB\"/>" },
        { "binary property shorter than its size", d + "<ZUK base64:a=\"3.AB\"/>" },
        { "binary property outside the alphabet", d + "<ZUK base64:a=\"1.A/\"/>" },
        { "name starting with a digit", d + "<ZUK 1a=\"1\"/>" },
        { "missing end tag", d + root + param },
        { "mismatched end tag", d + root + param + "</ZUX>" },
        { "end tag of a child left open", d + root + "<PARAM id=\"k1\"></ZUK>" },
        { "cut off inside a tag", d + "<ZUK" },
        { "text after the root", d + root + "</ZUK>x" },
        { "second root", d + root + "</ZUK><ZUK/>" },
        { "nesting one level too deep", d + "<ZUK>" + nested(StateReader::maxDepth) + "</ZUK>" },
        { "nesting a hundred thousand levels deep", d + deepMillion },
        { "one element more than the limit", d + children(StateReader::maxElements) },
        { "one attribute more than the limit", d + attributes(StateReader::maxAttributes + 1) },
        // Each new attribute name costs a search of the element's others
        // and an entry in JUCE's string pool: quadratic without the limit.
        { "twenty thousand attribute names", d + attributes(20000) },
        { "declaration of another version", "<?xml version=\"1.1\"?><ZUK/>" },
        { "declaration of another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ZUK/>" },
        { "declaration without a version", "<?xml encoding=\"UTF-8\"?><ZUK/>" },
        { "declaration not at the start", " " + d + "<ZUK/>" },
        { "declaration-like instruction", "<?xml-stylesheet href=\"a\"?><ZUK/>" },
        { "second declaration", d + d + "<ZUK/>" },
        { "no element", d },
        { "empty text", "" },
    };

    for (const auto& [what, text] : cases)
    {
        EXPECT_FALSE(read(stateContainer(text)).isValid()) << what;

        ZUKProcessor p;
        setPlain(p, "k1", -0.25f);
        p.parameters.state.setProperty("uiScale", 1.5, nullptr);
        const auto blob = stateContainer(text);
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_FLOAT_EQ(getPlain(p, "k1"), -0.25f) << what;
        EXPECT_EQ(p.parameters.state.getProperty("uiScale").toString(), "1.5") << what;
    }

    // The same texts with one construct swapped for what we write are read.
    EXPECT_TRUE(read(stateContainer(d + root + param + "</ZUK>")).isValid());
    EXPECT_TRUE(read(stateContainer(d + "<ZUK>" + nested(StateReader::maxDepth - 1) + "</ZUK>")).isValid());
    EXPECT_TRUE(read(stateContainer(d + children(StateReader::maxElements - 1))).isValid());
    EXPECT_TRUE(read(stateContainer(d + attributes(StateReader::maxAttributes))).isValid());
    EXPECT_TRUE(
        read(stateContainer(d + "<ZUK uiScale=\"&#9;&#10;&#13;&#1;&#1114111;&amp;&lt;&gt;&quot;&apos;\"/>")).isValid());
    EXPECT_TRUE(read(stateContainer("<?xml version=\"1.0\"?>\r\n<ZUK\n a = \"1\"\t/>\n")).isValid());
}

TEST(StateReader, RefusesBrokenContainers)
{
    const std::string text = std::string(declaration) + "<ZUK/>";
    auto good = stateContainer(text);
    ASSERT_TRUE(read(good).isValid());

    auto wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    auto zeroLength = good;
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    auto tooLong = good;
    static_cast<uint8_t*>(tooLong.getData())[4] += 2; // declared text runs past the data
    juce::MemoryBlock cut(good.getData(), good.getSize() - 3);

    for (const auto* blob : { &wrongMagic, &zeroLength, &tooLong, &cut })
        EXPECT_FALSE(read(*blob).isValid());
    EXPECT_FALSE(StateReader::readContainer(nullptr, 100).isValid());
    EXPECT_FALSE(StateReader::readContainer(good.getData(), 8).isValid());

    // A blob over the size limit is refused before it is read, however well
    // formed; one at the limit is read.
    const auto padded = [](int size)
    {
        const std::string head = std::string(declaration) + "<ZUK/>";
        return stateContainer(head + std::string(static_cast<size_t>(size - 9) - head.size(), ' '));
    };
    ASSERT_EQ(padded(StateReader::maxBytes).getSize(), static_cast<size_t>(StateReader::maxBytes));
    EXPECT_TRUE(read(padded(StateReader::maxBytes)).isValid());
    EXPECT_FALSE(read(padded(StateReader::maxBytes + 1)).isValid());

    // Bytes beyond the declared text (the zero byte and anything a host
    // appends) are not part of it.
    auto appended = good;
    appended.append("garbage", 7);
    EXPECT_TRUE(read(appended).isValid());
}

// What a restore keeps: the view properties and one PARAM child per known
// parameter. A child of another name whose id names a parameter (JUCE's state
// object would adopt it and hand its NaN to every listener), unknown
// properties, children and IDs never reach the live state nor a later save.
TEST(StateReader, RestoreKeepsOnlyWhatThePluginKnows)
{
    ZUKProcessor source;
    auto xml = juce::parseXML(juce::String::fromUTF8(textOf(containerOf(source.parameters.copyState())).c_str()));
    ASSERT_NE(xml, nullptr);
    xml->setAttribute("uiScale", "1.25");
    xml->setAttribute("unknown", "x");
    auto* foreign = xml->createNewChildElement("X");
    foreign->setAttribute("id", "output");
    foreign->setAttribute("value", "nan");
    xml->createNewChildElement("PARAM")->setAttribute("id", "noSuchParameter");
    xml->getChildByName("PARAM")->setAttribute("extra", "1");
    // A repeated PARAM: the first one holds.
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "k1")
            param->setAttribute("value", "0.5");
    auto* repeated = xml->createNewChildElement("PARAM");
    repeated->setAttribute("id", "k1");
    repeated->setAttribute("value", "-0.5");
    xml->createNewChildElement("Y")->createNewChildElement("Z");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);

    struct Seen : juce::AudioProcessorValueTreeState::Listener
    {
        std::vector<float> values;
        void parameterChanged(const juce::String&, float value) override { values.push_back(value); }
    } seen;
    ZUKProcessor p;
    setPlain(p, "output", -3.0f);
    p.parameters.addParameterListener("output", &seen);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    p.parameters.removeParameterListener("output", &seen);

    for (const float v : seen.values)
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_FLOAT_EQ(getPlain(p, "output"), 0.0f);
    EXPECT_FLOAT_EQ(getPlain(p, "k1"), 0.5f);

    const auto saved = read(containerOf(p.parameters.copyState()));
    EXPECT_EQ(saved.getNumProperties(), 1);
    EXPECT_EQ(saved.getProperty("uiScale").toString(), "1.25");
    ASSERT_EQ(saved.getNumChildren(), Parameters::numParameters);
    for (const auto& child : saved)
    {
        EXPECT_TRUE(child.hasType("PARAM"));
        EXPECT_EQ(child.getNumProperties(), 2) << child.getProperty("id").toString();
        EXPECT_NE(Parameters::indexOf(child.getProperty("id").toString().toStdString()), -1);
    }

    // Saved and restored again: the same bytes, nothing of the above back.
    juce::MemoryBlock again;
    p.getStateInformation(again);
    ZUKProcessor q;
    q.setStateInformation(again.getData(), static_cast<int>(again.getSize()));
    juce::MemoryBlock twice;
    q.getStateInformation(twice);
    EXPECT_EQ(textOf(twice), textOf(again));
    EXPECT_EQ(textOf(again).find("unknown"), std::string::npos);
}
