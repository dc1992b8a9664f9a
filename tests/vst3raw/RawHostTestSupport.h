#pragma once
// What the raw host tests share: the module, the golden states, the test
// signal and a readable account of how two byte strings differ.

#include "RawVst3Host.h"
#include "StateBytes.h"
#include "TestSignals.h"

#include <cstring>
#include <string>

namespace vst3raw
{
inline const std::string modulePath = ZUK_VST3_SO;

inline Bytes golden(const std::string& name) { return readFile(std::string(ZUK_GOLDEN_DIR) + "/" + name); }

// Drums, the same for every seed on every machine. The plug-in takes its
// analysis decisions by audio time alone, so two instances handed the same
// calls give the same bits.
inline StereoBlock drums(uint32_t seed, size_t n = 512)
{
    const auto stream = testsig::drumStream(48000.0, n, seed);
    StereoBlock block(n);
    block.left = stream.l;
    block.right = stream.r;
    return block;
}

inline Bytes blockBytes(const StereoBlock& block)
{
    Bytes out;
    append(out, block.left.data(), block.size() * sizeof(float));
    append(out, block.right.data(), block.size() * sizeof(float));
    return out;
}

inline bool anyNonZero(const Bytes& blockBytes)
{
    for (size_t i = 0; i + sizeof(float) <= blockBytes.size(); i += sizeof(float))
    {
        float v;
        std::memcpy(&v, blockBytes.data() + i, sizeof(float));
        if (v != 0.0f)
            return true;
    }
    return false;
}

// Empty when equal, else the sizes and the first offset that differs (the
// bytes themselves are too long to print usefully).
inline std::string difference(const Bytes& expected, const Bytes& actual)
{
    if (expected == actual)
        return {};
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size())
        + "; first difference at byte " + std::to_string(at);
}
} // namespace vst3raw
