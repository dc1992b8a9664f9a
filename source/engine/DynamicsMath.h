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

// Every width (loudness::forActiveWidth) runs the same double-precision
// operations, unfused: the dynamics stages and these conversions are built
// with -ffp-contract=off (source/engine/CMakeLists.txt), so every machine
// and every width gets the same bits.
