#pragma once
#include "AnalysisRuns.h"
#include "AnalysisSummary.h"
#include "DisplayFeed.h"
#include "DrumEngine.h"
#include "ModeMacros.h"
#include "Parameters.h"
#include "SoundSlots.h"
#include "TruePeakMeter.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

// The processor the host sees: identity, buses, the parameters, block
// processing and the values published for the editor's displays.
class ZUKProcessor : public juce::AudioProcessor
{
public:
    ZUKProcessor();
    ~ZUKProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

    // A copy of one mode's summary slot (taken under the slot lock).
    AnalysisSummary getSummary(Mode mode) { return runs.getSummary(mode); }

    // The targets the audio thread uses, as it last published them (for
    // displays and tests).
    MatchTargets getActiveTargets() { return runs.getActiveTargets(); }

private:
    // Audio thread only: the linear output gain reached at the end of the last block.
    float outputGain = 1.0f;
    // Set by prepare: the next block takes its output gain without a glide.
    bool outputGainPending = true;
    // Audio thread only: the window's true-peak meter, and whether it ran
    // last block (a meter that resumes starts from silence, not stale peaks).
    TruePeakMeter outputPeak;
    bool outputPeakRunning = false;

    // The output gain of the last raw dB value converted (NaN: none yet).
    float outputGainDbOf = std::numeric_limits<float>::quiet_NaN(), outputGainOf = 1.0f;

    // Audio thread: the snapshot and targets the engine's record was last
    // made from. The same bits make the same record, so a block that
    // changes nothing (most of them) neither maps nor compares again.
    SnapshotValues madeFrom;
    MatchTargets madeWith;
    bool madeKnown = false;
    void updateEngineTarget(const SnapshotValues& snapshot) noexcept;

public:
    // Published for the editor and the processor timer. The audio thread is
    // the only writer.
    std::atomic<float> lastInputPeakDb { -100.0f };
    // The monitoring read-outs: the gain Compare gives the dry (dB) and the
    // output's short-term loudness (LUFS, -120 for silence); they move only
    // while a window shows them or a monitoring switch is on.
    std::atomic<float> compareGainDb { 0.0f };
    std::atomic<float> outputLufs { -120.0f };
    // The output's true peak over the last 3 s (dBTP, -120 for silence);
    // measured only while a window is open.
    std::atomic<float> outputTruePeakDb { -120.0f };
    // Windows open on this processor: their meters need the measurements.
    std::atomic<int> windowsShowing { 0 };
    // The histories the displays draw, written at the end of every block.
    DisplayFeed displayFeed;

    juce::AudioProcessorValueTreeState parameters;
    // The A/B sounds and the preset each came from; saved with the session.
    SoundSlots soundSlots { parameters };

private:
    DrumEngine engine;
    // The engine's ring tail at the prepared rate: hosts ask from any thread.
    std::atomic<double> tailSeconds { engine.ringTailSeconds() };
    // When analysis runs start and end, their summaries and the match targets.
    AnalysisRuns runs { engine };

public:
    // The runs' published state, under the names the editor and tests read.
    std::atomic<bool>& analysisRunning { runs.running };
    std::atomic<float>& analysisProgress { runs.progress };
    std::atomic<Mode>& analysisMode { runs.runningMode };

    // Learn again (see AnalysisRuns::learnAgain); safe from any thread.
    void learnAgain(Mode mode) noexcept { runs.learnAgain(mode); }
    bool isRelearning(Mode mode) const noexcept { return runs.isRelearning(mode); }
    // The key of the kick summary in use (0 when unknown); not on the audio thread.
    double getKickKeyHz() { return runs.kickKeyHz(); }

private:
    // Raw parameter values the audio thread reads once per block, looked up
    // once at construction.
    struct RawParameters
    {
        std::atomic<float>* mode = nullptr;
        std::array<std::atomic<float>*, Parameters::numModes * Parameters::numMacros> macros {};
        std::array<std::atomic<float>*, Parameters::numModes> mixes {};
        std::atomic<float>* clip = nullptr;
        std::atomic<float>* clipType = nullptr;
        std::atomic<float>* ceiling = nullptr;
        std::atomic<float>* trim = nullptr;
        std::atomic<float>* output = nullptr;
        std::atomic<float>* compare = nullptr;
        std::atomic<float>* delta = nullptr;
        std::atomic<float>* eqHp = nullptr;
        std::atomic<float>* eqHpOn = nullptr;
        std::atomic<float>* eqHpSlope = nullptr;
        std::atomic<float>* eqLp = nullptr;
        std::atomic<float>* eqLpOn = nullptr;
        std::atomic<float>* eqLpSlope = nullptr;
        std::array<std::atomic<float>*, 3> bellFreq {}, bellGain {}, bellQ {}, bellOn {};
    };
    RawParameters raw;

    SnapshotValues readSnapshotValues() const noexcept;

    void applyOutputGain(float* left, float* right, int numSamples) noexcept;

    // Tests look inside: they reach into the analysis runs and read the
    // engine the audio thread drives.
    friend struct ProcessorProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZUKProcessor)
};
