#pragma once

// The vector widths the engine's stages are built for, which of them this
// machine runs, and the one the stages use.
namespace simd
{
enum class Width : int
{
    plain = 0,  // x86-64 baseline (SSE2), 4 float lanes
    avx2 = 1,   // AVX2 + FMA, 8 lanes
    avx512 = 2, // AVX-512 F/VL/DQ/BW, 16 lanes
};

const char* widthName(Width w) noexcept;

// The widest build this machine runs; the CPU is asked once, while the
// library loads, never on the audio thread.
Width widestSupported() noexcept;
bool supports(Width w) noexcept;

namespace detail
{
extern int active;
}

// The width every stage runs at: the widest supported, unless forceWidth
// chose another.
inline Width activeWidth() noexcept { return static_cast<Width>(detail::active); }

// For tests: every stage runs at w from now on. Refused (false, nothing
// changes) when the machine lacks w. Not for use while audio is processed.
bool forceWidth(Width w) noexcept;
} // namespace simd
