// Number texts as the user types them and as the program shows them.
// The decimal separator is always "." whatever the locale says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Leading blanks, then decimal digits with an optional sign, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X"; nothing after them. Decimal values
// must fit a signed 32-bit integer (hexadecimal ones 32 bits, read as signed).
// Nothing when the text is no such integer.
std::optional<std::int32_t> IntegerOfText(const std::string& text);
// The same, for a text that must be one: throws SondrelError "'%s' is not a
// valid integer value".
std::int32_t ParseIntegerText(const std::string& text);

// Optional blanks, optional sign, digits with at most one ".", an optional
// exponent ("e" or "E", optional sign, digits), optional blanks. A value
// beyond the range of a double is refused too. Nothing when the text is no
// such number.
std::optional<double> RealOfText(const std::string& text);
// The same, for a text that must be one: throws SondrelError "'%s' is not a
// valid floating point value".
double ParseRealText(const std::string& text);

// Plain decimal digits, with a minus sign when negative.
std::string IntegerToText(std::int64_t value);

// At most 15 significant digits, no trailing zeros or trailing ".":
// 6.25, 6, 27.2108843537415.
std::string RealToText(double value);
