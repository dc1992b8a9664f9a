/*
 * Converts a summary to and from its stored record and checks a decoded one for usable values. One
 * field walk, visitFields, drives three visitors: Writer emits words, Reader consumes them,
 * FiniteCheck only looks. The order of calls in that walk is the layout, so moving, adding or
 * dropping one changes the format that saved projects hold.
 */
#include "AnalysisSummary.h"

#include <cmath>
#include <cstring>

namespace
{
// Walks the fields in stored order. The writer and the reader share it, so
// the two can never disagree about the layout.
template <typename Summary, typename Visitor>
void visitFields(Summary& s, Visitor&& v)
{
    v.integer(s.version);
    v.integer(s.mode);
    v.integer(s.valid);
    v.integer(s.hitCount);
    v.real(s.activeSeconds);
    v.real(s.sampleRate);
    v.real(s.kickPitchHz);
    v.real(s.kickStartPitchHz);
    v.real(s.kickGlideTimeMs);
    v.real(s.kickDecayMs);
    v.real(s.kickCrestDb);
    v.real(s.kickShare30to60);
    v.real(s.kickShare60to120);
    v.real(s.kickShare200to400);
    v.real(s.kickShare2kTo5k);
    for (auto& t : s.pitchTimesMs)
        v.real(t);
    for (auto& f : s.pitchAtHz)
        v.real(f);
    v.real(s.pitchedFraction);
    v.integer(s.polarity);
    v.real(s.snareBodyHz);
    v.real(s.snareRingHz);
    v.real(s.snareRingProminenceDb);
    v.real(s.ringFraction);
    v.real(s.snareShare150to250);
    v.real(s.snareShare3kTo6k);
    v.real(s.snareShare5kTo12k);
    v.real(s.snareDecayMs);
    v.real(s.snareCrestDb);
    v.real(s.share30to90);
    v.real(s.share90to400);
    v.real(s.share400to2500);
    v.real(s.share2500to8000);
    v.real(s.share8kTo16k);
    v.real(s.crestDb);
    v.real(s.peakDb);
    v.real(s.rmsDb);
    v.real(s.overallCrestDb);
    v.real(s.hitsPerSecond);
    v.real(s.correlation);
    v.real(s.midShareDb);
}

struct Writer
{
    // Neither this nor Reader checks bounds: the walk moves 50 words of 4 bytes, so the buffer
    // must hold 200.
    uint8_t* out;
    int offset = 0;

    void word(uint32_t w)
    {
        out[offset + 0] = (uint8_t) (w & 0xffu);
        out[offset + 1] = (uint8_t) ((w >> 8) & 0xffu);
        out[offset + 2] = (uint8_t) ((w >> 16) & 0xffu);
        out[offset + 3] = (uint8_t) ((w >> 24) & 0xffu);
        offset += 4;
    }
    void integer(const int32_t& i) { word((uint32_t) i); }
    void real(const float& f)
    {
        // The bit pattern is stored, not a rounded value, so a float survives the round trip
        // exactly: 1.0f is 0x3f800000 and is written as 00 00 80 3f.
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        word(bits);
    }
};

struct Reader
{
    const uint8_t* in;
    int offset = 0;

    uint32_t word()
    {
        const uint32_t w = (uint32_t) in[offset] | ((uint32_t) in[offset + 1] << 8) | ((uint32_t) in[offset + 2] << 16)
            | ((uint32_t) in[offset + 3] << 24);
        offset += 4;
        return w;
    }
    void integer(int32_t& i)
    {
        const uint32_t w = word();
        std::memcpy(&i, &w, sizeof i);
    }
    void real(float& f)
    {
        const uint32_t w = word();
        std::memcpy(&f, &w, sizeof f);
    }
};

// Keeps the first failure: once ok is false, later finite fields cannot set it back.
struct FiniteCheck
{
    bool ok = true;
    void integer(const int32_t&) {}
    void real(const float& f) { ok = ok && std::isfinite(f); }
};
} // namespace

void AnalysisSummary::toBytes(uint8_t* out) const noexcept
{
    Writer w { out };
    visitFields(*this, w);
}

// Equality compares these bytes, so +0 and -0 count as different, while two NaNs with the same
// bits count as equal.
AnalysisSummary::Bytes AnalysisSummary::toBytes() const noexcept
{
    Bytes bytes {};
    toBytes(bytes.data());
    return bytes;
}

bool AnalysisSummary::fromBytes(const void* data, std::size_t size, AnalysisSummary& out) noexcept
{
    // The exact size is what makes Reader's unchecked reads stay inside data.
    if (data == nullptr || size != (std::size_t) byteSize)
        return false;
    AnalysisSummary decoded;
    Reader r { static_cast<const uint8_t*>(data) };
    visitFields(decoded, r);
    out = decoded;
    return true;
}

bool AnalysisSummary::isWellFormed() const noexcept
{
    FiniteCheck check;
    visitFields(*this, check);
    return check.ok && (valid == 0 || valid == 1);
}
