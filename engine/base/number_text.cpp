/*
 * Reads integer and real texts in a fixed form that no locale changes, and writes numbers back as
 * text. IntegerOfText and RealOfText check every character themselves and return nothing on any
 * stray one. The Parse functions turn that nothing into a SondrelError naming the text. Reals
 * reach strtod_l only once their form has passed, under a C locale made once and kept.
 */
#include "base/number_text.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/errors.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The "C" locale, so that strtod reads "." whatever locale the program runs in.
locale_t ClassicLocale() {
    // Made on the first call and shared by every later one; nothing here frees it.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

}  // namespace

std::optional<std::int32_t> IntegerOfText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;

    std::size_t hexStart = std::string::npos;
    // '$1F', 'x1F' and '0x1F' all start hexadecimal digits; a lone '0' with no x after it falls
    // through to decimal.
    if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
        hexStart = at + 1;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        hexStart = at + 2;
    }
    if (hexStart != std::string::npos) {
        // A prefix with no digits after it, such as '$', is no integer.
        if (hexStart >= text.size()) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = hexStart; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Checked after each digit, so 'FFFFFFFFF' is refused at its ninth digit, long before
            // the 64-bit value could wrap.
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        // Hexadecimal texts give the 32 bits as they stand: $FFFFFFFF is -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // An empty or all-blank text, or a sign with nothing after it, is refused; so is a trailing
    // blank, which is no digit.
    if (at >= text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        // The bound is 2^31 rather than 2^31 - 1, so '-2147483648' passes; a positive 2147483648
        // is refused just below.
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t ParseIntegerText(const std::string& text) {
    const std::optional<std::int32_t> value = IntegerOfText(text);
    if (!value) throw SondrelError(messages::NotValidInteger(text));
    return *value;
}

std::optional<double> RealOfText(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;

    // Check the form ourselves; strtod would take "inf", "nan", hexadecimal
    // and a locale's own separator.
    std::size_t at = first;
    if (at < last && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < last && IsDigit(text[at])) ++at, ++digits;
    if (at < last && text[at] == '.') {
        ++at;
        while (at < last && IsDigit(text[at])) ++at, ++digits;
    }
    // At least one digit before or after the point: '.5' and '5.' pass, while '.' alone and '+'
    // alone do not.
    if (digits == 0) return std::nullopt;
    if (at < last && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < last && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < last && IsDigit(text[at])) ++at, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (at != last) return std::nullopt;

    const std::string number = text.substr(first, last - first);
    const double value = strtod_l(number.c_str(), nullptr, ClassicLocale());
    // '1e999' becomes an infinity and is refused as beyond a double; a tiny value such as '1e-999'
    // is kept as strtod_l returns it.
    if (std::isinf(value)) return std::nullopt;
    return value;
}

double ParseRealText(const std::string& text) {
    const std::optional<double> value = RealOfText(text);
    if (!value) throw SondrelError(messages::NotValidFloat(text));
    return *value;
}

std::string IntegerToText(std::int64_t value) {
    return std::to_string(value);
}

std::string RealToText(double value) {
    char buffer[64];
    // General format with 15 significant digits: 1/3 gives 0.333333333333333 and 1e20 gives 1e+20;
    // 64 bytes hold any such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}
