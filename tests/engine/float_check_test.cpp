// Infinite and undefined results become errors instead of values.
#include "base/float_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "wav_fixture.h"

namespace {

using fixture::ErrorOf;

// 6/4 is exact, and 1e-320/1e10 underflows to 0 without an error. A nonzero value over zero, of
// either sign, is a division by zero, and 0/0 is invalid. 1e308/1e-10 would be 1e318, past the
// largest double of about 1.8e308, so it overflows.
TEST(CheckedDivide, RaisesForDivisionByZeroInvalidOperationsAndOverflow) {
    EXPECT_EQ(CheckedDivide(6.0, 4.0), 1.5);
    EXPECT_EQ(CheckedDivide(0.0, 5.0), 0.0);
    EXPECT_EQ(CheckedDivide(1e-320, 1e10), 0.0) << "underflow passes silently";
    EXPECT_EQ(ErrorOf([] { CheckedDivide(1.0, 0.0); }), "Floating point division by zero");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(-1.0, 0.0); }), "Floating point division by zero");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(0.0, 0.0); }), "Invalid floating point operation");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(1e308, 1e-10); }), "Floating point overflow");
}

// Finite values come back unchanged, either infinity counts as overflow, and NaN counts as an
// invalid operation.
TEST(CheckedResult, PassesFiniteValuesOnly) {
    EXPECT_EQ(CheckedResult(-2.5), -2.5);
    EXPECT_EQ(ErrorOf([] { CheckedResult(std::numeric_limits<double>::infinity()); }), "Floating point overflow");
    EXPECT_EQ(ErrorOf([] { CheckedResult(-std::numeric_limits<double>::infinity()); }), "Floating point overflow");
    EXPECT_EQ(ErrorOf([] { CheckedResult(std::nan("")); }), "Invalid floating point operation");
}

}  // namespace
