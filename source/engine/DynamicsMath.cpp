#include "DynamicsMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if ZUK_WIDE_PATH
bool dynamics::cpuRuns512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2")
        && __builtin_cpu_supports("fma");
}
#endif

#if defined(__SSE2__)
#include <emmintrin.h>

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
} // namespace

void log10Run(const float* in, float* out, int count)
{
    runFour(in, out, count, 1.0f, log10Four, allPositiveNormal, [](float v) { return std::log10(v); });
}

void pow10Run(const float* in, float* out, int count)
{
    runFour(in, out, count, 0.0f, pow10Four, allWithinPowRange, [](float v) { return std::pow(10.0f, v); });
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
