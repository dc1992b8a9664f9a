#pragma once

#include "Biquad.h"
#include "EngineSettings.h"

// Fixed-type sections right after the lookahead: low cut, low shelf,
// peaks, high shelf. At 0 dB the shelves and peaks are exact identities, so
// all of them always run.
class ToneFilterBank
{
public:
    static constexpr int numSections = 6;

    void redesign(const EngineSettings& current, double sampleRate);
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

    const StereoBiquad& section(int index) const { return sections[index]; }

private:
    StereoBiquad sections[numSections];
};
