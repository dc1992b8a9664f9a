#pragma once

#include "CpuWidth.h"
#include "VectorIsa.h"

#include <cmath>
#include <cstring>
#include <utility>

// The wide vectors below only ever live inside inlined code, so the note
// that their by-value ABI differs between AVX and non-AVX builds does not
// apply to them; it is silenced for these declarations alone.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace loudness
{
// W consecutive samples of one signal per vector, for the stages that work
// across time over a run (each lane does the same operations in the same
// order, so a sample's value does not depend on the lane it lands in or on
// the width). W = 16 on AVX-512 machines, 8 on AVX2, 4 elsewhere.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<4>
{
    typedef float V __attribute__((vector_size(16)));
    typedef int I __attribute__((vector_size(16)));
    typedef unsigned U __attribute__((vector_size(16)));
    typedef double Doubles __attribute__((vector_size(32)));
    typedef long long DoubleBits __attribute__((vector_size(32)));
};
template <>
struct LaneTypes<8>
{
    typedef float V __attribute__((vector_size(32)));
    typedef int I __attribute__((vector_size(32)));
    typedef unsigned U __attribute__((vector_size(32)));
    typedef double Doubles __attribute__((vector_size(64)));
    typedef long long DoubleBits __attribute__((vector_size(64)));
};
template <>
struct LaneTypes<16>
{
    typedef float V __attribute__((vector_size(64)));
    typedef int I __attribute__((vector_size(64)));
    typedef unsigned U __attribute__((vector_size(64)));
    typedef double Doubles __attribute__((vector_size(128)));
    typedef long long DoubleBits __attribute__((vector_size(128)));
};

template <int W>
struct Lanes
{
    static constexpr int width = W;
    using V = typename LaneTypes<W>::V;
    using I = typename LaneTypes<W>::I;
    using U = typename LaneTypes<W>::U;

    static ZUK_ALWAYS_INLINE V load(const float* p)
    {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static ZUK_ALWAYS_INLINE void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
    static ZUK_ALWAYS_INLINE V splat(float x)
    {
#if defined(__clang__)
        return x - V {}; // x - 0 is x for every x, so clang folds it to a broadcast
#else
        return __builtin_shuffle(V { x }, I {});
#endif
    }
    // A value loaded once and used by several operations: keeps the
    // compiler from folding the load into each of them again (each fold is
    // another load, and most of these straddle cache lines).
    static ZUK_ALWAYS_INLINE V loadOnce(const float* p)
    {
        V v = load(p);
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
        // (clang checks the register constraint against this function's
        // own target, which may lack the vector width; it is left out there.)
        asm("" : "+v"(v));
#endif
        return v;
    }
    static ZUK_ALWAYS_INLINE V min(V a, V b) { return a < b ? a : b; }
    static ZUK_ALWAYS_INLINE V max(V a, V b) { return a > b ? a : b; }
    static ZUK_ALWAYS_INLINE V greaterSelect(V a, V b, V x, V y) { return a > b ? x : y; }
    static ZUK_ALWAYS_INLINE V abs(V a)
    {
        I bits;
        std::memcpy(&bits, &a, sizeof bits);
        bits &= 0x7fffffff;
        std::memcpy(&a, &bits, sizeof a);
        return a;
    }
    // The same lanes in double precision (two registers' worth, which the
    // compiler splits into halves of the machine's width), and the bits of
    // such lanes.
    using Doubles = typename LaneTypes<W>::Doubles;
    using DoubleBits = typename LaneTypes<W>::DoubleBits;
    static ZUK_ALWAYS_INLINE Doubles widen(V v) { return __builtin_convertvector(v, Doubles); }
    static ZUK_ALWAYS_INLINE Doubles widen(I v) { return __builtin_convertvector(v, Doubles); }
    static ZUK_ALWAYS_INLINE V narrow(Doubles d) { return __builtin_convertvector(d, V); }

    template <typename T, int... L>
    static ZUK_ALWAYS_INLINE auto pick(T v, std::integer_sequence<int, L...>)
    {
        return __builtin_shufflevector(v, v, L...);
    }
    template <int Offset, int... L>
    static constexpr std::integer_sequence<int, (Offset + L)...> shifted(std::integer_sequence<int, L...>)
    {
        return {};
    }
    // Whether every lane of a comparison result (all bits set or clear per
    // lane) is true: halves folded together down to four lanes, which the
    // machine tests at once.
    template <typename M>
    static ZUK_ALWAYS_INLINE bool allOf(M m)
    {
        constexpr int n = sizeof(M) / sizeof(int);
        if constexpr (n == 4)
            return isa::allLanes(m);
        else
            return allOf(pick(m, std::make_integer_sequence<int, n / 2> {})
                         & pick(m, shifted<n / 2>(std::make_integer_sequence<int, n / 2> {})));
    }
    static ZUK_ALWAYS_INLINE bool all(I mask) { return allOf(mask); }

    static ZUK_ALWAYS_INLINE V withSign(V m, V s)
    {
        I mb, sb;
        std::memcpy(&mb, &m, sizeof mb);
        std::memcpy(&sb, &s, sizeof sb);
        mb |= sb & static_cast<int>(0x80000000u);
        std::memcpy(&m, &mb, sizeof m);
        return m;
    }
};

// Pair (two doubles, VectorIsa.h): the stereo pair of the double-precision
// filters and of the sub oscillator, one channel (or voice) per lane;
// FloatPair moves such a pair in and out of single precision.
typedef long long PairMask __attribute__((vector_size(16)));

ZUK_ALWAYS_INLINE Pair splatPair(double x) { return Pair { x, x }; }
ZUK_ALWAYS_INLINE Pair widen(FloatPair f) { return __builtin_convertvector(f, Pair); }
ZUK_ALWAYS_INLINE FloatPair narrow(Pair d) { return __builtin_convertvector(d, FloatPair); }
ZUK_ALWAYS_INLINE Pair loadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
ZUK_ALWAYS_INLINE void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// tanh as a 13/6 rational in single precision, clamped where tanh rounds to
// 1: exactly odd, within 4e-7 of tanh everywhere, free of branches.
constexpr float tanhClamp = 7.90531110763549805f;

template <typename P>
ZUK_ALWAYS_INLINE typename P::V tanhRational(typename P::V x)
{
    using V = typename P::V;
    x = P::min(P::max(x, P::splat(-tanhClamp)), P::splat(tanhClamp));
    const V x2 = x * x;
    V p = x2 * P::splat(-2.76076847742355e-16f) + P::splat(2.00018790482477e-13f);
    p = p * x2 + P::splat(-8.60467152213735e-11f);
    p = p * x2 + P::splat(5.12229709037114e-08f);
    p = p * x2 + P::splat(1.48572235717979e-05f);
    p = p * x2 + P::splat(6.37261928875436e-04f);
    p = p * x2 + P::splat(4.89352455891786e-03f);
    p = p * x;
    V q = x2 * P::splat(1.19825839466702e-06f) + P::splat(1.18534705686654e-04f);
    q = q * x2 + P::splat(2.26843463243900e-03f);
    q = q * x2 + P::splat(4.89352518554385e-03f);
    return p / q;
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The same for the source files whose kernels pass the wide vectors by value
// between inlined functions and lambdas: ZUK_VECTOR_KERNELS after a file's
// includes covers the rest of that file (the note is given where the
// compiler emits a function, which can be the end of the file).
#if defined(__GNUC__)
#define ZUK_VECTOR_KERNELS _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#else
#define ZUK_VECTOR_KERNELS
#endif

#if ZUK_WIDE_PATH
inline bool runsWide() noexcept { return simd::activeWidth() != simd::Width::plain; }
inline bool runsWidest() noexcept { return simd::activeWidth() == simd::Width::avx512; }
#else
inline constexpr bool runsWide() noexcept { return false; }
inline constexpr bool runsWidest() noexcept { return false; }
#endif

// The one dispatch of the engine: calls kernel(Lanes<W>{}) for the active
// width W, inlined into a function built for that width's instruction set.
// kernel is a generic lambda marked ZUK_ALWAYS_INLINE_LAMBDA, so that none of
// its vector code is left outside that function. Whether a build may fuse
// multiply-adds is decided per source file by its -ffp-contract flag
// (source/engine/CMakeLists.txt), never by the width.
#if ZUK_WIDE_PATH
template <typename Kernel>
ZUK_TARGET_WIDE __attribute__((noinline)) void runWide(Kernel& kernel)
{
    kernel(Lanes<8> {});
}
template <typename Kernel>
ZUK_TARGET_WIDEST __attribute__((noinline)) void runWidest(Kernel& kernel)
{
    kernel(Lanes<16> {});
}
#endif

template <typename Kernel>
ZUK_ALWAYS_INLINE void forActiveWidth(Kernel&& kernel)
{
#if ZUK_WIDE_PATH
    switch (simd::activeWidth())
    {
        case simd::Width::avx512: runWidest(kernel); return;
        case simd::Width::avx2: runWide(kernel); return;
        case simd::Width::plain: break;
    }
#endif
    kernel(Lanes<4> {});
}
} // namespace loudness
