/*
 * Converts UTF-8 to UTF-16 one character at a time. The lead byte gives the sequence length, and
 * each continuation byte adds six bits. A sequence that fails the checks falls back to its lead
 * byte alone. Code points above U+FFFF become surrogate pairs.
 */
#include "utf16.h"

std::vector<unsigned short> Utf16(const std::string& text) {
    std::vector<unsigned short> units{0xFEFF};
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A continuation byte or an invalid lead gets length 0.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // The shortest form only, and only what UTF-16 can carry.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0, below 0x80, so 0xC0 is emitted alone and 0x80 is read next.
        whole = whole && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!whole) {
            code = lead;
            at += 1;
        } else {
            at += static_cast<std::size_t>(length);
        }
        if (code >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600, giving the pair D83D DE00.
            code -= 0x10000;
            units.push_back(static_cast<unsigned short>(0xD800 + (code >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(code));
        }
    }
    units.push_back(0);
    return units;
}
