#pragma once

#include <cmath>
#include <cstring>

// The 32-byte vectors below only ever live inside inlined code, so the note
// that their by-value ABI differs between AVX and non-AVX builds does not
// apply; it would otherwise appear in every file that includes the engine.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__GNUC__)
#define ZUK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZUK_ALWAYS_INLINE inline
#endif


// Eight-lane float vectors for the oversampled stages: lanes 0..3 carry the
// four 4x phases of the left channel, lanes 4..7 those of the right, so one
// vector operation advances both channels. GCC/Clang vector extensions keep
// this portable: SSE2 builds split each operation in two, AVX2 builds (the
// multiversioned chunk loops) use one register.
namespace loudness
{
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

ZUK_ALWAYS_INLINE v8f load8(const float* p)
{
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ZUK_ALWAYS_INLINE void store8(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

ZUK_ALWAYS_INLINE v8f splat8(float x) { return v8f{ x, x, x, x, x, x, x, x }; }

ZUK_ALWAYS_INLINE v8f pair8(float left, float right) { return v8f{ left, left, left, left, right, right, right, right }; }

ZUK_ALWAYS_INLINE v8f min8(v8f a, v8f b) { return a < b ? a : b; }
ZUK_ALWAYS_INLINE v8f max8(v8f a, v8f b) { return a > b ? a : b; }

ZUK_ALWAYS_INLINE v8f abs8(v8f a)
{
    v8i bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&a, &bits, sizeof a);
    return a;
}

// Copies the sign of s onto the (non-negative) magnitude m.
ZUK_ALWAYS_INLINE v8f withSign8(v8f m, v8f s)
{
    v8i mb, sb;
    std::memcpy(&mb, &m, sizeof mb);
    std::memcpy(&sb, &s, sizeof sb);
    mb |= sb & static_cast<int>(0x80000000u);
    std::memcpy(&m, &mb, sizeof m);
    return m;
}

ZUK_ALWAYS_INLINE float sumLeft(v8f v) { return (v[0] + v[1]) + (v[2] + v[3]); }
ZUK_ALWAYS_INLINE float sumRight(v8f v) { return (v[4] + v[5]) + (v[6] + v[7]); }

// tanh as a 13/6 rational in single precision, clamped where tanh rounds to
// 1. Exactly odd, within 4e-7 of tanh everywhere, and free of branches, so
// it vectorises; the scalar form is the same arithmetic lane by lane, which
// keeps constants derived from it consistent with the per-sample path.
template <typename T>
ZUK_ALWAYS_INLINE T tanhRational(T x, T lo, T hi)
{
    x = x < lo ? lo : x;
    x = x > hi ? hi : x;
    const T x2 = x * x;
    T p = x2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p = p * x;
    T q = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return p / q;
}

constexpr float tanhClamp = 7.90531110763549805f;

ZUK_ALWAYS_INLINE v8f fastTanh8(v8f x) { return tanhRational<v8f>(x, splat8(-tanhClamp), splat8(tanhClamp)); }
ZUK_ALWAYS_INLINE float fastTanh(float x) { return tanhRational<float>(x, -tanhClamp, tanhClamp); }
} // namespace loudness

// The chunk loops of the costly stages are built twice, for plain x86-64 and
// for AVX2/FMA machines, and the loader picks one at start-up. Results of
// the two differ only by float rounding (fused multiply-adds).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && !defined(__SANITIZE_ADDRESS__) && !defined(ZUK_NO_MULTIVERSION)
#define ZUK_MULTIVERSION __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZUK_MULTIVERSION
#endif
