#include "DynamicsMath.h"

#include <cmath>

ZUK_VECTOR_KERNELS

namespace
{
constexpr double ln2 = 0.69314718055994530942;
constexpr double log10OfE = 0.43429448190325182765;
constexpr double log2Of10 = 3.32192809488736234787;

// Natural log of m in [sqrt(1/2), sqrt(2)): 2 atanh(s), s = (m-1)/(m+1),
// |s| < 0.172; the first omitted term is below 4e-14 of the result.
template <typename D>
ZUK_ALWAYS_INLINE D logMantissa(D m)
{
    const D s = (m - 1.0) / (m + 1.0);
    const D s2 = s * s;
    D p = s2 * (1.0 / 15.0) + 1.0 / 13.0;
    p = p * s2 + 1.0 / 11.0;
    p = p * s2 + 1.0 / 9.0;
    p = p * s2 + 1.0 / 7.0;
    p = p * s2 + 1.0 / 5.0;
    p = p * s2 + 1.0 / 3.0;
    p = p * s2 + 1.0;
    return (s + s) * p;
}

// W positive, normal, finite floats.
template <typename P>
ZUK_ALWAYS_INLINE typename P::V log10Fast(typename P::V x)
{
    using I = typename P::I;
    const I bits = (I) x;
    I e = (bits >> 23) - 127;
    I mbits = (bits & 0x007fffff) | 0x3f800000;
    // Mantissas above sqrt(2) are halved so the series stays short.
    const I big = mbits > 0x3fb504f3;
    mbits -= big & 0x00800000;
    e -= big;
    const typename P::Doubles r = P::widen(e) * ln2 + logMantissa(P::widen((typename P::V) mbits));
    return P::narrow(r * log10OfE);
}

// 2^t for |t| <= 100: 2^n exp(f ln 2), |f ln 2| <= 0.347, Taylor to the
// 11th power (remainder below 7e-15 relative).
template <typename P>
ZUK_ALWAYS_INLINE typename P::Doubles exp2Fast(typename P::Doubles t)
{
    using D = typename P::Doubles;
    // Adding 1.5 * 2^52 rounds t to the nearest integer n (ties to even) and
    // leaves n in the low bits of the sum.
    constexpr double roundingBias = 6755399441055744.0;
    const D biased = t + roundingBias;
    const D n = biased - roundingBias;
    const D r = (t - n) * ln2;
    D p = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // The low 12 bits of the sum's bits plus 1023 are n's biased exponent
    // (the bias sets none of them).
    const typename P::DoubleBits scale = ((typename P::DoubleBits) biased + 1023) << 52;
    return p * (D) scale;
}

// W floats with |q| <= 30.
template <typename P>
ZUK_ALWAYS_INLINE typename P::V pow10Fast(typename P::V q)
{
    return P::narrow(exp2Fast<P>(P::widen(q) * log2Of10));
}

struct Log10
{
    static constexpr float pad = 1.0f;
    template <typename P>
    static ZUK_ALWAYS_INLINE bool ok(typename P::V x)
    {
        // One unsigned comparison: the bits from the least normal float up
        // to the greatest finite one.
        return P::all(((typename P::U) x - 0x00800000u) < 0x7f000000u);
    }
    template <typename P>
    static ZUK_ALWAYS_INLINE typename P::V fast(typename P::V x)
    {
        return log10Fast<P>(x);
    }
    static float slow(float x) { return std::log10(x); }
};

struct Pow10
{
    static constexpr float pad = 0.0f;
    template <typename P>
    static ZUK_ALWAYS_INLINE bool ok(typename P::V q)
    {
        return P::all(P::abs(q) <= 30.0f); // false for NaN
    }
    template <typename P>
    static ZUK_ALWAYS_INLINE typename P::V fast(typename P::V q)
    {
        return pow10Fast<P>(q);
    }
    static float slow(float q) { return std::pow(10.0f, q); }
};

// The library function for each of four lanes, out of line: kept out of the
// loops, the call leaves them free to hold their constants in registers.
template <typename F>
__attribute__((noinline, cold)) void slowFour(const float* in, float* out)
{
    for (int j = 0; j < 4; ++j)
        out[j] = F::slow(in[j]);
}

// Four lanes: the fast form where all four are in its range, the library
// function for each otherwise, so every input gets a defined result. The
// fast form runs before the test (its values for lanes out of range are
// dropped), so every step of a loop runs it and its constants stay loaded.
template <typename F>
ZUK_ALWAYS_INLINE void four(const float* in, float* out)
{
    using P4 = loudness::Lanes<4>;
    const P4::V x = P4::load(in);
    const P4::V y = F::template fast<P4>(x);
    if (F::template ok<P4>(x))
        P4::store(out, y);
    else
        slowFour<F>(in, out);
}

template <typename F>
ZUK_ALWAYS_INLINE void runFour(const float* in, float* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        four<F>(in + i, out + i);
    if (i < count)
    {
        float t[4] = { F::pad, F::pad, F::pad, F::pad };
        for (int j = 0; i + j < count; ++j)
            t[j] = in[i + j];
        four<F>(t, t);
        for (int j = 0; i + j < count; ++j)
            out[i + j] = t[j];
    }
}

// Whole vectors of the active width; a vector with a lane outside the fast
// range, and the tail, are decided four lanes at a time, so every value is
// the same at every width. This file is built with -ffp-contract=off, so no
// width fuses a multiply and an add. The arguments come by value, so the
// loop keeps them in registers across the library calls.
template <typename F, typename P>
ZUK_ALWAYS_INLINE void runLanes(const float* in, float* out, int count)
{
    int i = 0;
    if constexpr (P::width > 4)
        for (; i + P::width <= count; i += P::width)
        {
            const typename P::V x = P::load(in + i);
            const typename P::V y = F::template fast<P>(x);
            if (F::template ok<P>(x))
                P::store(out + i, y);
            else
                runFour<F>(in + i, out + i, P::width);
        }
    runFour<F>(in + i, out + i, count - i);
}

template <typename F>
void run(const float* in, float* out, int count)
{
    loudness::forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA
                             { runLanes<F, decltype(lanes)>(in, out, count); });
}
} // namespace

void log10Run(const float* in, float* out, int count) { run<Log10>(in, out, count); }

void pow10Run(const float* in, float* out, int count) { run<Pow10>(in, out, count); }
