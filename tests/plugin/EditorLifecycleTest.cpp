// Editor lifecycle: the editor of two plug-in instances is opened and
// closed many times on the message thread while another thread processes
// audio through both, as a host does. Nothing crashes, and the ASan build
// (LeakSanitizer) shows that nothing leaks.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace processortest;

TEST(EditorLifecycle, OpenAndCloseManyTimesWhileTwoInstancesPlay)
{
    ZUKProcessor a, b;
    engageEveryStage(a);
    setParameter(b, "mode", 1.0f);
    a.prepareToPlay(48000.0, 256);
    b.prepareToPlay(44100.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    std::thread audio(
        [&]
        {
            Drums drumsA(48000.0), drumsB(44100.0);
            juce::AudioBuffer<float> bufferA(2, 256), bufferB(2, 256);
            juce::MidiBuffer midi;
            int nonFinite = 0;
            while (!stop.load())
            {
                drumsA.fill(bufferA, 256);
                drumsB.fill(bufferB, 256);
                a.processBlock(bufferA, midi);
                b.processBlock(bufferB, midi);
                nonFinite += allFinite(bufferA, 2, 256) && allFinite(bufferB, 2, 256) ? 0 : 1;
                blocks.fetch_add(1);
            }
            EXPECT_EQ(nonFinite, 0);
        });

    int opened = 0;
    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editorA(a.createEditorIfNeeded());
        std::unique_ptr<juce::AudioProcessorEditor> editorB(round % 2 == 0 ? b.createEditorIfNeeded() : nullptr);
        ASSERT_NE(editorA, nullptr);
        ++opened;
        EXPECT_EQ(a.getActiveEditor(), editorA.get());

        // What a user does with an open window: resize it, switch modes and
        // move controls (the attachments update on this thread).
        editorA->setSize(480 + round * 20, 363 + round * 15);
        setParameter(a, "mode", static_cast<float>(round % 3));
        setParameter(a, "eq2g", round % 2 == 0 ? 12.0f : -12.0f);
        if (editorB != nullptr)
        {
            ++opened;
            editorB->setSize(1440, 1089);
            setParameter(b, "s2", 0.5f);
        }
        // Closing in either order.
        if (round % 4 == 1)
        {
            editorB.reset();
            editorA.reset();
        }
        editorA.reset();
        editorB.reset();
        EXPECT_EQ(a.getActiveEditor(), nullptr);
        EXPECT_EQ(b.getActiveEditor(), nullptr);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(opened, 45);
    EXPECT_GT(blocks.load(), 0);
}

// Instances created and destroyed while an editor of another one is open,
// and an editor outliving the audio of its instance's neighbour.
TEST(EditorLifecycle, InstancesComeAndGoAroundAnOpenEditor)
{
    ZUKProcessor host;
    host.prepareToPlay(48000.0, 128);
    std::unique_ptr<juce::AudioProcessorEditor> editor(host.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    for (int i = 0; i < 10; ++i)
    {
        auto other = std::make_unique<ZUKProcessor>();
        other->prepareToPlay(96000.0, 64);
        std::unique_ptr<juce::AudioProcessorEditor> otherEditor(other->createEditorIfNeeded());
        Drums drums(96000.0);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int k = 0; k < 20; ++k)
        {
            drums.fill(buffer, 64);
            other->processBlock(buffer, midi);
        }
        otherEditor.reset();
        other.reset();
    }
    editor.reset();
    EXPECT_EQ(host.getActiveEditor(), nullptr);
}
