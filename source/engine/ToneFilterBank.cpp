/*
 * Designs a fixed chain of stereo tone filters from the engine settings and clears their states.
 */
#include "ToneFilterBank.h"

void ToneFilterBank::redesign(const EngineSettings& current, double sampleRate)
{
    // Entry i pairs with toneFilters[i] and sections[i], so reordering the types reassigns the
    // settings.
    static constexpr BiquadType types[numSections] = {
        BiquadType::highPass, BiquadType::lowShelf, BiquadType::peaking,
        BiquadType::peaking,  BiquadType::peaking,  BiquadType::highShelf
    };
    for (int i = 0; i < numSections; ++i)
    {
        // Section 0, the high-pass, ignores its gainDb and is designed at 0 dB.
        const auto& t = current.toneFilters[i];
        // States are kept, so the filters move smoothly while macros glide.
        sections[i].setCoeffs(designBiquad(types[i], sampleRate, t.freqHz, t.q, i == 0 ? 0.0 : t.gainDb));
    }
}

void ToneFilterBank::reset()
{
    for (auto& s : sections)
        s.reset();
}
