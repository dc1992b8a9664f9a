#pragma once

#include "Biquad.h"

// The user equaliser's record: what the engine hears and what the EQ
// overlay draws come from the same values.
struct EqSettings
{
    float hpHz = 0.0f; // 0 = off
    float lpHz = 0.0f; // 0 = off
    int hpSlope = 1;   // 0 = 12, 1 = 24, 2 = 48 dB per octave
    int lpSlope = 1;
    float bellHz[3] = { 200.0f, 1000.0f, 5000.0f };
    float bellGainDb[3] = { 0.0f, 0.0f, 0.0f }; // 0 when a bell is switched off
    float bellQ[3] = { 1.0f, 1.0f, 1.0f };
};

// The sections in processing order: high-pass 0..3, low-pass 0..3,
// bells 1..3. Unused sections are identities.
class UserEq
{
public:
    static constexpr int numSections = 11;

    void redesign(double sampleRate, const EqSettings& settings);
    void reset();

    // Every section rests under silence (see StereoBiquad::isAtRest).
    bool isAtRest() const
    {
        for (const auto& s : sections)
            if (!s.isAtRest())
                return false;
        return true;
    }

    void flushTiny()
    {
        for (auto& s : sections)
            s.flushTiny();
    }

    void process(float& left, float& right)
    {
        for (auto& s : sections)
            s.processStereo(left, right);
    }

    // The same over a run of samples.
    void process(float* left, float* right, int count)
    {
        StereoBiquad::processCascade(sections, numSections, left, right, count);
    }

    const EqSettings& getSettings() const { return designed; }
    const StereoBiquad& section(int index) const { return sections[index]; }

private:
    StereoBiquad sections[numSections];
    EqSettings designed;
};
