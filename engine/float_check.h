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
