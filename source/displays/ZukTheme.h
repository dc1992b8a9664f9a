#pragma once
#include <juce_graphics/juce_graphics.h>

#include <array>

// The palette, shared by the editor and the displays: every colour of the
// interface is named here once.
inline const juce::Colour windowColour { 0xFF14161Au };
inline const juce::Colour panelColour { 0xFF1E2127u };
inline const juce::Colour knobColour { 0xFF262B34u };
inline const juce::Colour borderColour { 0xFF2C3038u };
inline const juce::Colour trackColour { 0xFF303642u };
inline const juce::Colour dimTextColour { 0xFF8A909Au };
inline const juce::Colour valueTextColour { 0xFFB4B8C1u };
inline const juce::Colour brightTextColour { 0xFFD8DBE0u };
inline const juce::Colour accentColour { 0xFFF04A13u };

// EQ band colours in band order: high-pass, bell 1..3, low-pass.
inline const std::array<juce::Colour, 5> bandColours { juce::Colour { 0xFFFF7A8Au }, juce::Colour { 0xFFB06CF5u },
                                                       juce::Colour { 0xFF5BD66Eu }, juce::Colour { 0xFF44CFE0u },
                                                       juce::Colour { 0xFFFF7A8Au } };

// Band colour with the index clamped to the five bands.
inline juce::Colour bandColour(int band) noexcept { return bandColours[(size_t) juce::jlimit(0, 4, band)]; }

// The display strip: its darker ground, grid lines, the output curve, the
// outline of the view switch and the ring of a switched-off EQ node.
inline const juce::Colour displayBackgroundColour { 0xFF101216u };
inline const juce::Colour displayGridColour { 0xFF23272Eu };
inline const juce::Colour displayCurveColour { 0xFFFFC93Cu };
inline const juce::Colour switchOutlineColour { 0xFF3C424Cu };
inline const juce::Colour offRingColour { 0xFF5A606Au };
