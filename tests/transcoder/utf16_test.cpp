// The UTF-16 text of an MP3's ID3v2 title: well-formed UTF-8 becomes its
// characters, anything else byte by byte as Latin-1, and never a unit
// sequence that is no UTF-16.
#include "utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, CharactersAndBytesThatAreNone) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<unsigned short> units;  // without the byte order mark and the zero
    };
    const Case cases[] = {
        {"ASCII", "Ab", {'A', 'b'}},
        {"two bytes", "\xC3\xBC", {0x00FC}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"a stray byte", "a\xFC", {'a', 0x00FC}},
        {"a cut sequence", "\xE2\x82", {0x00E2, 0x0082}},
        {"an overlong form", "\xC0\x80", {0x00C0, 0x0080}},
        {"an encoded surrogate", "\xED\xA0\x80", {0x00ED, 0x00A0, 0x0080}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0x00F4, 0x0090, 0x0080, 0x0080}},
        {"a lead byte of no form", "\xF7\xBF\xBF\xBF", {0x00F7, 0x00BF, 0x00BF, 0x00BF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned short> expected{0xFEFF};
        expected.insert(expected.end(), c.units.begin(), c.units.end());
        expected.push_back(0);
        EXPECT_EQ(Utf16(c.text), expected);
    }
}

}  // namespace
