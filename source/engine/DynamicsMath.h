#pragma once

#include "LoudnessSimd.h"

// Level and gain conversions of the dynamics stages over runs of samples.
// Each result is the float nearest the exact value as computed in double
// precision (error near 1e-15 relative), so it agrees with the float library
// functions to within their own rounding. Every machine gets the same bits:
// the wider builds run the same double-precision operations, unfused.

// out[i] = log10(in[i]). In place is allowed.
void log10Run(const float* in, float* out, int count);

// out[i] = 10^in[i]. In place is allowed.
void pow10Run(const float* in, float* out, int count);

// The 16-lane (AVX-512) builds of the dynamics kernels run when
// loudness::runsWidest says so; they compute what the AVX2 build does,
// fused multiply-adds included.
//
// ZUK_TARGET_UNFUSED builds a function for AVX2 without FMA: wider vectors
// and three-operand instructions, but nothing the compiler could fuse, so it
// computes exactly what the plain x86-64 build does. Such functions run when
// loudness::runsWide says so.
#if ZUK_WIDE_PATH
#define ZUK_TARGET_UNFUSED __attribute__((target("avx2")))
#else
#define ZUK_TARGET_UNFUSED
#endif
