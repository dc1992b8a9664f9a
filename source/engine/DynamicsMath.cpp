#include "DynamicsMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>

namespace
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log10OfE = 0.43429448190325182765;
    constexpr double log2Of10 = 3.32192809488736234787;

    // Natural log of m in [sqrt(1/2), sqrt(2)): 2 atanh(s), s = (m-1)/(m+1),
    // |s| < 0.172; the first omitted term is below 4e-14 of the result.
    inline __m128d logMantissa(__m128d m)
    {
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d s = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
        const __m128d s2 = _mm_mul_pd(s, s);
        __m128d p = _mm_set1_pd(1.0 / 15.0);
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 13.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 11.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 9.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 7.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 5.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), _mm_set1_pd(1.0 / 3.0));
        p = _mm_add_pd(_mm_mul_pd(p, s2), one);
        return _mm_mul_pd(_mm_add_pd(s, s), p);
    }

    // Four positive, normal, finite floats.
    inline __m128 log10Four(__m128 x)
    {
        const __m128i bits = _mm_castps_si128(x);
        __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
        __m128i mbits = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000));
        // Mantissas above sqrt(2) are halved so the series stays short.
        const __m128i big = _mm_cmpgt_epi32(mbits, _mm_set1_epi32(0x3fb504f3));
        mbits = _mm_sub_epi32(mbits, _mm_and_si128(big, _mm_set1_epi32(0x00800000)));
        e = _mm_sub_epi32(e, big);

        const __m128 m = _mm_castsi128_ps(mbits);
        const __m128d mLo = _mm_cvtps_pd(m);
        const __m128d mHi = _mm_cvtps_pd(_mm_movehl_ps(m, m));
        const __m128d eLo = _mm_cvtepi32_pd(e);
        const __m128d eHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(e, _MM_SHUFFLE(1, 0, 3, 2)));

        const __m128d k = _mm_set1_pd(log10OfE);
        const __m128d l2 = _mm_set1_pd(ln2);
        const __m128d rLo = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(eLo, l2), logMantissa(mLo)), k);
        const __m128d rHi = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(eHi, l2), logMantissa(mHi)), k);
        return _mm_movelh_ps(_mm_cvtpd_ps(rLo), _mm_cvtpd_ps(rHi));
    }

    // 2^t for |t| <= 100: 2^n exp(f ln 2), |f ln 2| <= 0.347, Taylor to the
    // 11th power (remainder below 7e-15 relative).
    inline __m128d exp2Two(__m128d t)
    {
        const __m128i n = _mm_cvtpd_epi32(t);
        const __m128d r = _mm_mul_pd(_mm_sub_pd(t, _mm_cvtepi32_pd(n)), _mm_set1_pd(ln2));
        __m128d p = _mm_set1_pd(1.0 / 39916800.0);
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 3628800.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 362880.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 40320.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 5040.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 720.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 120.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 24.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 6.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(0.5));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0));
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0));
        const __m128i biased = _mm_add_epi32(n, _mm_set1_epi32(1023));
        const __m128i scale = _mm_slli_epi64(_mm_unpacklo_epi32(biased, _mm_setzero_si128()), 52);
        return _mm_mul_pd(p, _mm_castsi128_pd(scale));
    }

    // Four floats with |q| <= 30.
    inline __m128 pow10Four(__m128 q)
    {
        const __m128d k = _mm_set1_pd(log2Of10);
        const __m128d lo = exp2Two(_mm_mul_pd(_mm_cvtps_pd(q), k));
        const __m128d hi = exp2Two(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), k));
        return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    }

    inline bool allPositiveNormal(__m128 x)
    {
        const __m128i bits = _mm_castps_si128(x);
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(bits, _mm_set1_epi32(0x007fffff)),
                                         _mm_cmplt_epi32(bits, _mm_set1_epi32(0x7f800000)));
        return _mm_movemask_ps(_mm_castsi128_ps(ok)) == 0xf;
    }

    inline bool allWithinPowRange(__m128 q)
    {
        const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
        return _mm_movemask_ps(_mm_cmple_ps(a, _mm_set1_ps(30.0f))) == 0xf; // false for NaN
    }

    // Runs four at a time; values outside the fast path's range take the
    // library function, so every input gets a defined result.
    template <typename Fast, typename Ok, typename Slow>
    void runFour(const float* in, float* out, int count, float pad, Fast fast, Ok ok, Slow slow)
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps(in + i);
            if (ok(x))
                _mm_storeu_ps(out + i, fast(x));
            else
                for (int j = 0; j < 4; ++j)
                    out[i + j] = slow(in[i + j]);
        }
        if (i < count)
        {
            alignas(16) float t[4] = { pad, pad, pad, pad };
            for (int j = 0; i + j < count; ++j)
                t[j] = in[i + j];
            const __m128 x = _mm_load_ps(t);
            if (ok(x))
                _mm_store_ps(t, fast(x));
            else
                for (int j = 0; j < 4; ++j)
                    t[j] = slow(t[j]);
            for (int j = 0; i + j < count; ++j)
                out[i + j] = t[j];
        }
    }

// Never inlined into the wider builds: there, the compiler could fuse its
// multiplies and adds.
__attribute__((noinline)) void log10Narrow(const float* in, float* out, int count)
{
    runFour(in, out, count, 1.0f, log10Four, allPositiveNormal, [](float v) { return std::log10(v); });
}

__attribute__((noinline)) void pow10Narrow(const float* in, float* out, int count)
{
    runFour(in, out, count, 0.0f, pow10Four, allWithinPowRange, [](float v) { return std::pow(10.0f, v); });
}

#if ZUK_WIDE_PATH
// The same operations on wider vectors: 8 floats per step with AVX2, 16 with
// AVX-512. This file is built with -ffp-contract=off, so no width fuses a
// multiply and an add. Whole vectors only; a vector with a lane outside the
// fast range, and the tail, go through the narrow code, which decides four
// lanes at a time, so every value is what it gives.

namespace avx2
{
    ZUK_TARGET_WIDE inline __m256d logMantissa(__m256d m)
    {
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
        const __m256d s2 = _mm256_mul_pd(s, s);
        __m256d p = _mm256_set1_pd(1.0 / 15.0);
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 13.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 11.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 9.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 7.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 5.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), _mm256_set1_pd(1.0 / 3.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, s2), one);
        return _mm256_mul_pd(_mm256_add_pd(s, s), p);
    }

    ZUK_TARGET_WIDE inline __m256d log10Half(__m128 m, __m128i e)
    {
        const __m256d r = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(e), _mm256_set1_pd(ln2)),
                                        logMantissa(_mm256_cvtps_pd(m)));
        return _mm256_mul_pd(r, _mm256_set1_pd(log10OfE));
    }

    ZUK_TARGET_WIDE inline __m256 log10Eight(__m256 x)
    {
        const __m256i bits = _mm256_castps_si256(x);
        __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
        __m256i mbits = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f800000));
        const __m256i big = _mm256_cmpgt_epi32(mbits, _mm256_set1_epi32(0x3fb504f3));
        mbits = _mm256_sub_epi32(mbits, _mm256_and_si256(big, _mm256_set1_epi32(0x00800000)));
        e = _mm256_sub_epi32(e, big);
        const __m256 m = _mm256_castsi256_ps(mbits);
        const __m256d lo = log10Half(_mm256_castps256_ps128(m), _mm256_castsi256_si128(e));
        const __m256d hi = log10Half(_mm256_extractf128_ps(m, 1), _mm256_extracti128_si256(e, 1));
        return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
    }

    ZUK_TARGET_WIDE inline __m256d exp2Four(__m256d t)
    {
        const __m128i n = _mm256_cvtpd_epi32(t);
        const __m256d r = _mm256_mul_pd(_mm256_sub_pd(t, _mm256_cvtepi32_pd(n)), _mm256_set1_pd(ln2));
        __m256d p = _mm256_set1_pd(1.0 / 39916800.0);
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 3628800.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 362880.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 40320.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 5040.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 720.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 120.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 24.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 6.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(0.5));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0));
        const __m256i biased = _mm256_cvtepi32_epi64(_mm_add_epi32(n, _mm_set1_epi32(1023)));
        return _mm256_mul_pd(p, _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52)));
    }

    ZUK_TARGET_WIDE inline __m256 pow10Eight(__m256 q)
    {
        const __m256d k = _mm256_set1_pd(log2Of10);
        const __m256d lo = exp2Four(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(q)), k));
        const __m256d hi = exp2Four(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(q, 1)), k));
        return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
    }

    ZUK_TARGET_WIDE inline bool allPositiveNormal(__m256 x)
    {
        const __m256i bits = _mm256_castps_si256(x);
        const __m256i ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), bits),
                                               _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), bits));
        return _mm256_movemask_ps(_mm256_castsi256_ps(ok)) == 0xff;
    }

    ZUK_TARGET_WIDE inline bool allWithinPowRange(__m256 q)
    {
        const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q);
        return _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(30.0f), _CMP_LE_OQ)) == 0xff; // false for NaN
    }

    ZUK_TARGET_WIDE __attribute__((noinline)) void log10Run(const float* in, float* out, int count)
    {
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            const __m256 x = _mm256_loadu_ps(in + i);
            if (allPositiveNormal(x))
                _mm256_storeu_ps(out + i, log10Eight(x));
            else
                log10Narrow(in + i, out + i, 8);
        }
        if (i < count)
            log10Narrow(in + i, out + i, count - i);
    }

    ZUK_TARGET_WIDE __attribute__((noinline)) void pow10Run(const float* in, float* out, int count)
    {
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            const __m256 q = _mm256_loadu_ps(in + i);
            if (allWithinPowRange(q))
                _mm256_storeu_ps(out + i, pow10Eight(q));
            else
                pow10Narrow(in + i, out + i, 8);
        }
        if (i < count)
            pow10Narrow(in + i, out + i, count - i);
    }
} // namespace avx2

// GCC 12 reads its own AVX-512 intrinsics' placeholder operands as
// uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512
{
    // Rounding-mode forms of the arithmetic, which no compiler flag can fuse.
    ZUK_TARGET_WIDEST inline __m512d add(__m512d a, __m512d b) { return _mm512_add_round_pd(a, b, _MM_FROUND_CUR_DIRECTION); }
    ZUK_TARGET_WIDEST inline __m512d sub(__m512d a, __m512d b) { return _mm512_sub_round_pd(a, b, _MM_FROUND_CUR_DIRECTION); }
    ZUK_TARGET_WIDEST inline __m512d mul(__m512d a, __m512d b) { return _mm512_mul_round_pd(a, b, _MM_FROUND_CUR_DIRECTION); }
    ZUK_TARGET_WIDEST inline __m512d div(__m512d a, __m512d b) { return _mm512_div_round_pd(a, b, _MM_FROUND_CUR_DIRECTION); }
    ZUK_TARGET_WIDEST inline __m512d mulAdd(__m512d a, __m512d b, double c) { return add(mul(a, b), _mm512_set1_pd(c)); }

    ZUK_TARGET_WIDEST inline __m512d logMantissa(__m512d m)
    {
        const __m512d one = _mm512_set1_pd(1.0);
        const __m512d s = div(sub(m, one), add(m, one));
        const __m512d s2 = mul(s, s);
        __m512d p = _mm512_set1_pd(1.0 / 15.0);
        p = mulAdd(p, s2, 1.0 / 13.0);
        p = mulAdd(p, s2, 1.0 / 11.0);
        p = mulAdd(p, s2, 1.0 / 9.0);
        p = mulAdd(p, s2, 1.0 / 7.0);
        p = mulAdd(p, s2, 1.0 / 5.0);
        p = mulAdd(p, s2, 1.0 / 3.0);
        p = mulAdd(p, s2, 1.0);
        return mul(add(s, s), p);
    }

    ZUK_TARGET_WIDEST inline __m512d log10Half(__m256 m, __m256i e)
    {
        const __m512d r = add(mul(_mm512_cvtepi32_pd(e), _mm512_set1_pd(ln2)), logMantissa(_mm512_cvtps_pd(m)));
        return mul(r, _mm512_set1_pd(log10OfE));
    }

    ZUK_TARGET_WIDEST inline __m512 log10Sixteen(__m512 x)
    {
        const __m512i bits = _mm512_castps_si512(x);
        __m512i e = _mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(127));
        __m512i mbits = _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(0x007fffff)), _mm512_set1_epi32(0x3f800000));
        const __mmask16 big = _mm512_cmpgt_epi32_mask(mbits, _mm512_set1_epi32(0x3fb504f3));
        mbits = _mm512_mask_sub_epi32(mbits, big, mbits, _mm512_set1_epi32(0x00800000));
        e = _mm512_mask_add_epi32(e, big, e, _mm512_set1_epi32(1));
        const __m512 m = _mm512_castsi512_ps(mbits);
        const __m512d lo = log10Half(_mm512_castps512_ps256(m), _mm512_castsi512_si256(e));
        const __m512d hi = log10Half(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(m), 1)),
                                     _mm512_extracti64x4_epi64(e, 1));
        return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo))),
                                                   _mm256_castps_pd(_mm512_cvtpd_ps(hi)), 1));
    }

    ZUK_TARGET_WIDEST inline __m512d exp2Eight(__m512d t)
    {
        const __m256i n = _mm512_cvtpd_epi32(t);
        const __m512d r = mul(sub(t, _mm512_cvtepi32_pd(n)), _mm512_set1_pd(ln2));
        __m512d p = _mm512_set1_pd(1.0 / 39916800.0);
        p = mulAdd(p, r, 1.0 / 3628800.0);
        p = mulAdd(p, r, 1.0 / 362880.0);
        p = mulAdd(p, r, 1.0 / 40320.0);
        p = mulAdd(p, r, 1.0 / 5040.0);
        p = mulAdd(p, r, 1.0 / 720.0);
        p = mulAdd(p, r, 1.0 / 120.0);
        p = mulAdd(p, r, 1.0 / 24.0);
        p = mulAdd(p, r, 1.0 / 6.0);
        p = mulAdd(p, r, 0.5);
        p = mulAdd(p, r, 1.0);
        p = mulAdd(p, r, 1.0);
        const __m512i biased = _mm512_cvtepi32_epi64(_mm256_add_epi32(n, _mm256_set1_epi32(1023)));
        return mul(p, _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52)));
    }

    ZUK_TARGET_WIDEST inline __m512 pow10Sixteen(__m512 q)
    {
        const __m512d k = _mm512_set1_pd(log2Of10);
        const __m512d lo = exp2Eight(mul(_mm512_cvtps_pd(_mm512_castps512_ps256(q)), k));
        const __m512d hi = exp2Eight(mul(_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(q), 1))), k));
        return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo))),
                                                   _mm256_castps_pd(_mm512_cvtpd_ps(hi)), 1));
    }

    ZUK_TARGET_WIDEST inline bool allPositiveNormal(__m512 x)
    {
        const __m512i bits = _mm512_castps_si512(x);
        return (_mm512_cmpgt_epi32_mask(bits, _mm512_set1_epi32(0x007fffff))
                & _mm512_cmplt_epi32_mask(bits, _mm512_set1_epi32(0x7f800000)))
            == 0xffff;
    }

    ZUK_TARGET_WIDEST inline bool allWithinPowRange(__m512 q)
    {
        const __m512 a = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(q), _mm512_set1_epi32(0x7fffffff)));
        return _mm512_cmp_ps_mask(a, _mm512_set1_ps(30.0f), _CMP_LE_OQ) == 0xffff; // false for NaN
    }

    ZUK_TARGET_WIDEST void log10Run(const float* in, float* out, int count)
    {
        int i = 0;
        for (; i + 16 <= count; i += 16)
        {
            const __m512 x = _mm512_loadu_ps(in + i);
            if (allPositiveNormal(x))
                _mm512_storeu_ps(out + i, log10Sixteen(x));
            else
                log10Narrow(in + i, out + i, 16);
        }
        if (i < count)
            avx2::log10Run(in + i, out + i, count - i);
    }

    ZUK_TARGET_WIDEST void pow10Run(const float* in, float* out, int count)
    {
        int i = 0;
        for (; i + 16 <= count; i += 16)
        {
            const __m512 q = _mm512_loadu_ps(in + i);
            if (allWithinPowRange(q))
                _mm512_storeu_ps(out + i, pow10Sixteen(q));
            else
                pow10Narrow(in + i, out + i, 16);
        }
        if (i < count)
            avx2::pow10Run(in + i, out + i, count - i);
    }
} // namespace avx512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
} // namespace

void log10Run(const float* in, float* out, int count)
{
    loudness::forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA {
#if ZUK_WIDE_PATH
        if constexpr (decltype(lanes)::width == 16)
            return avx512::log10Run(in, out, count);
        else if constexpr (decltype(lanes)::width == 8)
            return avx2::log10Run(in, out, count);
#endif
        log10Narrow(in, out, count);
    });
}

void pow10Run(const float* in, float* out, int count)
{
    loudness::forActiveWidth([&](auto lanes) ZUK_ALWAYS_INLINE_LAMBDA {
#if ZUK_WIDE_PATH
        if constexpr (decltype(lanes)::width == 16)
            return avx512::pow10Run(in, out, count);
        else if constexpr (decltype(lanes)::width == 8)
            return avx2::pow10Run(in, out, count);
#endif
        pow10Narrow(in, out, count);
    });
}

#else

void log10Run(const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = std::log10(in[i]);
}

void pow10Run(const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = std::pow(10.0f, in[i]);
}

#endif
