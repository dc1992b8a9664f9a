// The standalone app as a user starts it: on a fresh X server (Xvfb) with no
// audio device at all, it opens its window with the editor, says that it
// has no device, keeps its state between runs and quits cleanly on SIGTERM.

#include "ScratchDir.h"
#include "StateContainer.h"
#include "VirtualDisplay.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct Window
{
    juce::String title;
    int width = 0, height = 0;
};

// The top-level windows with a name, as xwininfo lists them.
std::vector<Window> namedWindows(const std::string& display)
{
    std::vector<Window> windows;
    const auto command = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return windows;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr)
    {
        // 0x200006 "ZUK!": ("ZUK" "ZUK")  968x790+219+108  +219+108
        const juce::String text(line);
        if (!text.contains("\": ("))
            continue;
        Window w;
        w.title = text.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\":", false, false);
        const auto size = text.fromFirstOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf("+", false, false);
        w.width = size.upToFirstOccurrenceOf("x", false, false).getIntValue();
        w.height = size.fromFirstOccurrenceOf("x", false, false).getIntValue();
        windows.push_back(w);
    }
    pclose(pipe);
    return windows;
}

const Window* findWindow(const std::vector<Window>& windows, const char* title)
{
    for (const auto& w : windows)
        if (w.title == title)
            return &w;
    return nullptr;
}

class Standalone : public ::testing::Test
{
protected:
    ScratchDir scratch { "zuk-standalone-home" };
    const juce::File home = scratch.get();
    juce::File settings;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isReady());
        settings = home.getChildFile(".config/ZUK.settings");
    }

    // Starts the app, waits for its windows, sends SIGTERM; returns the
    // windows it showed and its exit status.
    std::pair<std::vector<Window>, int> runOnce()
    {
        VirtualDisplay x;
        EXPECT_FALSE(x.display.empty()) << "Xvfb did not start";
        if (x.display.empty())
            return {};

        // No sound card (ALSA reads an empty configuration) and no JACK server.
        const pid_t app = spawn({ ZUK_STANDALONE_PATH },
                                { "DISPLAY=" + x.display, "HOME=" + home.getFullPathName().toStdString(),
                                  "ALSA_CONFIG_PATH=/dev/null", "JACK_NO_START_SERVER=1", "PATH=/usr/bin:/bin" });
        EXPECT_GT(app, 0);
        if (app <= 0)
            return {};

        // Until both windows are up (a generous limit for a loaded machine).
        std::vector<Window> windows;
        for (int i = 0; i < 600; ++i)
        {
            windows = namedWindows(x.display);
            if (findWindow(windows, "ZUK!") != nullptr && findWindow(windows, "No audio device") != nullptr)
                break;
            if (waitpid(app, nullptr, WNOHANG) == app)
                return { windows, -2 }; // ended by itself
            usleep(100000);
        }

        kill(app, SIGTERM);
        int status = exitStatusWithin(app, 60);
        if (status < 0)
        {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
        return { windows, status };
    }

    std::unique_ptr<juce::XmlElement> savedPluginState() const
    {
        auto xml = juce::parseXML(settings);
        if (xml == nullptr)
            return nullptr;
        juce::MemoryBlock state;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "filterState")
                state.fromBase64Encoding(value->getStringAttribute("val"));
        return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    }
};
} // namespace

TEST_F(Standalone, OpensTheEditorWithoutAnAudioDeviceAndQuitsOnSigterm)
{
    const auto [windows, status] = runOnce();
    const auto* main = findWindow(windows, "ZUK!");
    ASSERT_NE(main, nullptr);
    // The editor's full 960 x 726 design size fills the window's content.
    EXPECT_GE(main->width, 960);
    EXPECT_GE(main->height, 726);
    EXPECT_NE(findWindow(windows, "No audio device"), nullptr);
    EXPECT_EQ(status, 0);

    // The state and the (empty) device choice were saved on the way out.
    ASSERT_TRUE(settings.existsAsFile());
    EXPECT_TRUE(settings.loadFileAsString().contains("audioSetup"));
    const auto state = savedPluginState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->hasTagName("ZUK"));
}

TEST_F(Standalone, RemembersItsStateBetweenRuns)
{
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    const auto state = stateContainer("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<ZUK><PARAM id=\"mode\" value=\"1.0\"/><PARAM id=\"s1\" value=\"0.42\"/></ZUK>");
    juce::XmlElement properties("PROPERTIES");
    auto* value = properties.createNewChildElement("VALUE");
    value->setAttribute("name", "filterState");
    value->setAttribute("val", state.toBase64Encoding());
    ASSERT_TRUE(properties.writeTo(settings));

    EXPECT_EQ(runOnce().second, 0);
    const auto saved = savedPluginState();
    ASSERT_NE(saved, nullptr);
    std::map<juce::String, double> values;
    for (auto* param : saved->getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    EXPECT_EQ(values.size(), 45u);
    EXPECT_EQ(values["mode"], 1.0);
    EXPECT_NEAR(values["s1"], 0.42, 1e-6);
}
