#include "ScratchDir.h"
#include "AudioFile.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUK_SANITIZED 1
#endif
#endif

extern char** environ;

namespace
{
// A drum part of any length, written a stretch at a time: four seconds of
// drums over and over, so the test itself never holds the file either.
void writeLongDrums(const juce::File& file, double seconds, double rate)
{
    const auto loop = testsig::drumPart(rate, 4.0);
    AudioFile::Writer writer;
    ASSERT_EQ(writer.open(file, 2, rate, AudioFile::formatForName(file, 0)), juce::String());
    const auto total = static_cast<juce::int64>(seconds * rate);
    const int loopLength = static_cast<int>(loop.l.size());
    for (juce::int64 done = 0; done < total;)
    {
        const int n = static_cast<int>(std::min<juce::int64>(loopLength, total - done));
        const float* channels[] { loop.l.data(), loop.r.data() };
        ASSERT_EQ(writer.write(channels, n), juce::String());
        done += n;
    }
    ASSERT_EQ(writer.finish(), juce::String());
}

struct Run
{
    int status = -1;
    long peakKb = 0; // the tool's largest resident set
    std::string errors;
};

// Runs the built tool with stderr into a file (as in a log), under GNU
// time for its peak memory: a child spawned from this test process would
// count the test's own pages, which the kernel carries across exec, while
// time's fresh child starts from time's few.
Run runTool(const juce::StringArray& arguments, const juce::File& errorLog)
{
    const auto peakFile = errorLog.getSiblingFile(errorLog.getFileNameWithoutExtension() + "-peak.txt");
    std::vector<std::string> words { "/usr/bin/time", "-f", "%M", "-o", peakFile.getFullPathName().toStdString(),
                                     ZUK_RENDER_PATH };
    for (const auto& a : arguments)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorLog.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Run run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.peakKb = peakFile.loadFileAsString().getLargeIntValue();
    run.errors = errorLog.loadFileAsString().toStdString();
    return run;
}
} // namespace

// Memory does not grow with the file: half a minute and six minutes of
// drums through a render, a batch (pictures and MIDI too) and an analysis
// peak within a few MB of each other (drawing the picture alone varies by
// some 10 MB from run to run), all far under 100 MB. The progress
// in a log is whole lines, never carriage returns.
TEST(Streaming, MemoryStaysFlatWhateverTheLength)
{
#ifdef ZUK_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory says nothing of the tool's own";
#endif
    ScratchDir scratch("zuk-stream-test");
    ASSERT_TRUE(scratch.isReady());
    const auto dir = scratch.get();
    const double lengths[] = { 30.0, 360.0 };
    long peaks[2][3] {};
    for (int l = 0; l < 2; ++l)
    {
        const auto in = dir.getChildFile("in" + juce::String(l));
        in.createDirectory();
        const auto file = in.getChildFile("drums.wav");
        writeLongDrums(file, lengths[l], 48000.0);
        const auto log = dir.getChildFile("log" + juce::String(l) + ".txt");

        const juce::StringArray commands[] = {
            { file.getFullPathName(), dir.getChildFile("out" + juce::String(l) + ".wav").getFullPathName(),
              "mode=Drums" },
            { "batch", in.getFullPathName(), dir.getChildFile("batch" + juce::String(l)).getFullPathName(),
              "--jobs", "1", "--plots", dir.getChildFile("plots" + juce::String(l)).getFullPathName(), "--midi",
              dir.getChildFile("midi" + juce::String(l)).getFullPathName() },
            { "analyse", file.getFullPathName(), "--mode", "drums", "--midi",
              dir.getChildFile("amidi" + juce::String(l)).getFullPathName() },
        };
        for (int c = 0; c < 3; ++c)
        {
            const auto run = runTool(commands[c], log);
            ASSERT_EQ(run.status, 0) << commands[c].joinIntoString(" ") << "\n" << run.errors;
            peaks[l][c] = run.peakKb;
            EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
            // The long file tells its progress in a few whole lines.
            EXPECT_NE(run.errors.find("50 %"), std::string::npos) << run.errors;
        }
        file.deleteFile();
        dir.getChildFile("out" + juce::String(l) + ".wav").deleteFile();
        dir.getChildFile("batch" + juce::String(l)).deleteRecursively();
    }
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_LT(peaks[1][c], 100 * 1024) << "command " << c;
        EXPECT_LT(peaks[1][c] - peaks[0][c], 16 * 1024) << "command " << c << ": " << peaks[0][c] << " kB, then "
                                                         << peaks[1][c] << " kB";
    }
}
