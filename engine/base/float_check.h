// Floating-point results that would be infinite or not a number become
// errors instead of reaching a header or a sample.
#pragma once

// a / b, raising "Floating point division by zero" for x/0 and
// "Invalid floating point operation" for 0/0; an infinite result raises
// "Floating point overflow".
double CheckedDivide(double dividend, double divisor);

// Returns `value` when it is finite; raises "Invalid floating point
// operation" for NaN and "Floating point overflow" for an infinity.
double CheckedResult(double value);

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

[[noreturn]] void RaiseUnroundable(double value);

// The nearest integer, a value exactly halfway going to the even neighbour:
// the processor's default rounding, without a library call.
inline std::int64_t RoundNearestEven(double value) {
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(value));
#else
    return std::llrint(value);
#endif
}

// As RoundNearestEven, but a value beyond 64 bits, infinite or not a number
// raises the floating-point errors above.
inline std::int64_t RoundToInteger(double value) {
    if (!(std::fabs(value) < 9.2e18)) RaiseUnroundable(value);
    return RoundNearestEven(value);
}
