#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The result of one analysis run: medians over the latest 64 hits and the
// run-wide levels. Stored byte for byte in saved projects, so its 200-byte
// little-endian layout is a file format: see toBytes/fromBytes.
struct AnalysisSummary
{
    static constexpr int byteSize = 200;
    static constexpr int32_t currentVersion = 1;
    static constexpr int numPitchTimes = 6;

    int32_t version = currentVersion;     //   0
    int32_t mode = 0;                     //   4  0 Kick, 1 Snare, 2 Drums
    int32_t valid = 0;                    //   8  1 once a hit was analysed
    int32_t hitCount = 0;                 //  12
    float activeSeconds = 0.0f;           //  16
    float sampleRate = 48000.0f;          //  20
    float kickPitchHz = 0.0f;             //  24
    float kickStartPitchHz = 0.0f;        //  28
    float kickGlideTimeMs = 0.0f;         //  32
    float kickDecayMs = 0.0f;             //  36
    float kickCrestDb = 0.0f;             //  40
    float kickShare30to60 = 0.0f;         //  44
    float kickShare60to120 = 0.0f;        //  48
    float kickShare200to400 = 0.0f;       //  52
    float kickShare2kTo5k = 0.0f;         //  56
    float pitchTimesMs[numPitchTimes] {}; //  60
    float pitchAtHz[numPitchTimes] {};    //  84
    float pitchedFraction = 0.0f;         // 108
    int32_t polarity = 1;                 // 112
    float snareBodyHz = 0.0f;             // 116
    float snareRingHz = 0.0f;             // 120
    float snareRingProminenceDb = 0.0f;   // 124
    float ringFraction = 0.0f;            // 128
    float snareShare150to250 = 0.0f;      // 132
    float snareShare3kTo6k = 0.0f;        // 136
    float snareShare5kTo12k = 0.0f;       // 140
    float snareDecayMs = 0.0f;            // 144
    float snareCrestDb = 0.0f;            // 148
    float share30to90 = 0.0f;             // 152
    float share90to400 = 0.0f;            // 156
    float share400to2500 = 0.0f;          // 160
    float share2500to8000 = 0.0f;         // 164
    float share8kTo16k = 0.0f;            // 168
    float crestDb = 0.0f;                 // 172
    float peakDb = -100.0f;               // 176
    float rmsDb = -100.0f;                // 180
    float overallCrestDb = 0.0f;          // 184
    float hitsPerSecond = 0.0f;           // 188
    float correlation = 1.0f;             // 192
    float midShareDb = 0.0f;              // 196

    using Bytes = std::array<uint8_t, byteSize>;

    // The record in its stored form, field by field, little-endian.
    Bytes toBytes() const noexcept;
    void toBytes(uint8_t* out) const noexcept; // writes exactly byteSize bytes

    // Decodes a stored record. False (and out untouched) unless size is
    // exactly byteSize; the fields are not judged here, see isWellFormed.
    static bool fromBytes(const void* data, std::size_t size, AnalysisSummary& out) noexcept;

    // Every float field is finite and valid is 0 or 1. A stored record that
    // fails this must not be trusted: its values reach filters and
    // thresholds, where one infinity poisons the audio for good.
    bool isWellFormed() const noexcept;

    bool operator==(const AnalysisSummary& other) const noexcept { return toBytes() == other.toBytes(); }
    bool operator!=(const AnalysisSummary& other) const noexcept { return !(*this == other); }
};
