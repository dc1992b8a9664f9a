#pragma once

// The instruction-set specific corner of the vector layer (LoudnessSimd.h):
// the target attributes of the wide builds and the few operations the
// generic vector types cannot express as cheaply. Nothing else in the engine
// includes the intrinsics headers.

#if defined(__GNUC__)
#define ZUK_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZUK_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define ZUK_ALWAYS_INLINE inline
#define ZUK_ALWAYS_INLINE_LAMBDA
#endif

// The builds for AVX2 + FMA and for AVX-512 (16 lanes) of the stages that
// work across time run when the active width (CpuWidth.h) says so.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(ZUK_NO_MULTIVERSION)
#define ZUK_WIDE_PATH 1
#define ZUK_TARGET_WIDE __attribute__((target("avx2,fma")))
#define ZUK_TARGET_WIDEST __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")))
#else
#define ZUK_WIDE_PATH 0
#define ZUK_TARGET_WIDE
#define ZUK_TARGET_WIDEST
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace loudness::isa
{
typedef int Mask4 __attribute__((vector_size(16)));

// Whether all four lanes of a comparison result (all bits set or clear per
// lane) are true: one sign-bit gather (SSE2, so every build has it) instead
// of a lane-by-lane reduction.
ZUK_ALWAYS_INLINE bool allLanes(Mask4 m)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps((__m128i) m)) == 0xf;
#else
    return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}
} // namespace loudness::isa

namespace loudness
{
typedef double Pair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

// Each lane rounded to single precision and back. GCC 12 puts a needless
// move between the two generic conversions, on the critical path of every
// filter recursion that rounds between its sections, so x86 takes the two
// instructions directly.

ZUK_ALWAYS_INLINE Pair roundToFloat(Pair y)
{
#if defined(__SSE2__)
    return (Pair) _mm_cvtps_pd(_mm_cvtpd_ps((__m128d) y));
#else
    return __builtin_convertvector(__builtin_convertvector(y, FloatPair), Pair);
#endif
}
} // namespace loudness
