// `cmake --install` of this build, into a temporary prefix and (through
// DESTDIR) into the home layout: every file where hosts and desktops look.

#include "ScratchDir.h"
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
class Install : public ::testing::Test
{
protected:
    ScratchDir scratch { "zuk-install" };
    const juce::File root = scratch.get();

    void SetUp() override { ASSERT_TRUE(scratch.isReady()); }

    static juce::String install(const juce::StringArray& extra, const juce::String& destDir = {})
    {
        juce::StringArray command { "env" };
        if (destDir.isNotEmpty())
            command.add("DESTDIR=" + destDir);
        command.addArray({ ZUK_CMAKE, "--install", ZUK_BUILD_DIR });
        command.addArray(extra);
        juce::ChildProcess process;
        if (!process.start(command))
            return "cannot run cmake";
        const auto output = process.readAllProcessOutput();
        return process.getExitCode() == 0 ? juce::String() : output;
    }

    // What every layout holds, given the five folders it put things in.
    static void expectFormats(const juce::File& vst3, const juce::File& vst3Presets, const juce::File& lv2,
                              const juce::File& bin, const juce::File& share)
    {
        EXPECT_TRUE(vst3.getChildFile("ZUK.vst3/Contents/x86_64-linux/ZUK.so").existsAsFile());
        const auto presets = vst3Presets.getChildFile("Brellow Studios/ZUK!")
                                 .findChildFiles(juce::File::findFiles, false, "*.vstpreset");
        EXPECT_EQ(presets.size(), 9);
        EXPECT_TRUE(vst3Presets.getChildFile("Brellow Studios/ZUK!/Glued Bus.vstpreset").existsAsFile());

        for (const char* file : { "libZUK.so", "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl", "units.ttl" })
            EXPECT_TRUE(lv2.getChildFile("ZUK.lv2").getChildFile(file).existsAsFile()) << file;
        EXPECT_TRUE(lv2.getChildFile("ZUK.lv2/manifest.ttl").loadFileAsString().contains("rdfs:label \"Tight Kick\""));

        const auto app = bin.getChildFile("ZUK");
        EXPECT_TRUE(app.existsAsFile());
        EXPECT_EQ(access(app.getFullPathName().toRawUTF8(), X_OK), 0);
        EXPECT_TRUE(share.getChildFile("icons/hicolor/scalable/apps/com.brellowstudios.zuk.svg").existsAsFile());
        const auto desktop = share.getChildFile("applications/com.brellowstudios.zuk.desktop").loadFileAsString();
        EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(desktop.contains("\nIcon=com.brellowstudios.zuk\n"));
        EXPECT_TRUE(desktop.contains("\nCategories=AudioVideo;Audio;\n"));
    }
};
} // namespace

// One test for both layouts: each install rewrites the build's install manifest.
TEST_F(Install, PrefixPutsEverythingUnderItAndTheDefaultIsTheUsersHome)
{
    ASSERT_EQ(install({ "--prefix", root.getFullPathName() }), juce::String());
    expectFormats(root.getChildFile("lib/vst3"), root.getChildFile("share/vst3/presets"), root.getChildFile("lib/lv2"),
                  root.getChildFile("bin"), root.getChildFile("share"));
    // The desktop entry starts the installed program by its full path.
    EXPECT_TRUE(root.getChildFile("share/applications/com.brellowstudios.zuk.desktop")
                    .loadFileAsString()
                    .contains("\nExec=\"" + root.getChildFile("bin/ZUK").getFullPathName() + "\"\n"));

    // Nothing outside the prefix but what is listed for uninstalling.
    const auto manifest = juce::File(ZUK_BUILD_DIR).getChildFile("install_manifest.txt");
    juce::StringArray listed;
    listed.addLines(manifest.loadFileAsString());
    listed.removeEmptyStrings();
    for (const auto& path : listed)
        EXPECT_TRUE(juce::File(path).isAChildOf(root)) << path;
    const auto files = root.findChildFiles(juce::File::findFiles, true);
    EXPECT_EQ(files.size(), listed.size());

    // A second install over the first leaves the same tree.
    ASSERT_EQ(install({ "--prefix", root.getFullPathName() }), juce::String());
    EXPECT_EQ(root.findChildFiles(juce::File::findFiles, true).size(), files.size());

    // The default prefix, staged under DESTDIR so the real home stays untouched.
    const auto staged = root.getChildFile("staged");
    ASSERT_EQ(install({}, staged.getFullPathName()), juce::String());
    const auto home = staged.getChildFile(juce::String(ZUK_HOME).trimCharactersAtStart("/"));
    expectFormats(home.getChildFile(".vst3"), home.getChildFile(".vst3/presets"), home.getChildFile(".lv2"),
                  home.getChildFile(".local/bin"), home.getChildFile(".local/share"));
}
