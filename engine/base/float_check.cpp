/*
 * Maps a NaN result to an invalid-operation SondrelError and an infinite one to an overflow error;
 * CheckedDivide settles a zero divisor before it divides.
 */
#include "base/float_check.h"

#include <cmath>

#include "base/errors.h"

double CheckedResult(double value) {
    if (std::isnan(value)) throw SondrelError(messages::kInvalidOperation);
    if (std::isinf(value)) throw SondrelError(messages::kOverflow);
    return value;
}

double CheckedDivide(double dividend, double divisor) {
    if (divisor == 0.0) {
        // A zero divisor of either sign lands here: 0/0 and NaN/0 are invalid, while 5/0 is
        // division by zero.
        if (dividend == 0.0 || std::isnan(dividend)) throw SondrelError(messages::kInvalidOperation);
        throw SondrelError(messages::kDivisionByZero);
    }
    return CheckedResult(dividend / divisor);
}

void RaiseUnroundable(double value) {
    if (std::isnan(value)) throw SondrelError(messages::kInvalidOperation);
    throw SondrelError(messages::kOverflow);
}
