#pragma once
#include <cstdint>

// The plug-in's three modes. The values are the "mode" choice indices and
// the mode field of a saved analysis summary, so they never change.
enum class Mode : int32_t
{
    kick = 0,
    snare = 1,
    drums = 2,
};

constexpr int numModes = 3;
constexpr Mode allModes[numModes] = { Mode::kick, Mode::snare, Mode::drums };

constexpr int modeIndex(Mode mode) noexcept { return static_cast<int>(mode); }

// The mode of an index, limited to 0..2.
constexpr Mode modeFromIndex(int index) noexcept
{
    return index <= 0 ? Mode::kick : (index == 1 ? Mode::snare : Mode::drums);
}
