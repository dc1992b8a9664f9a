/*
 * Finds the widest vector build the CPU can run while static data is initialised, and keeps the
 * width in use, which starts there and moves only when forceWidth accepts a supported one.
 */
#include "CpuWidth.h"

namespace
{
simd::Width detectWidest() noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(ZUK_NO_MULTIVERSION)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    return avx512 ? simd::Width::avx512 : (avx2 ? simd::Width::avx2 : simd::Width::plain);
#else
    return simd::Width::plain;
#endif
}

const simd::Width widest = detectWidest();
} // namespace

namespace simd
{
// Must stay below widest, as initialisation follows definition order; until it has run, active is
// zero, which means plain.
int detail::active = static_cast<int>(widest);

const char* widthName(Width w) noexcept
{
    switch (w)
    {
        case Width::plain: return "plain x86-64";
        case Width::avx2: return "AVX2";
        case Width::avx512: return "AVX-512";
    }
    return "unknown";
}

Width widestSupported() noexcept { return widest; }

// Relies on the enum values rising with width.
bool supports(Width w) noexcept { return static_cast<int>(w) >= 0 && static_cast<int>(w) <= static_cast<int>(widest); }

bool forceWidth(Width w) noexcept
{
    if (!supports(w))
        return false;
    detail::active = static_cast<int>(w);
    return true;
}
} // namespace simd
