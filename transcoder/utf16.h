// Text for LAME's ID3v2 frames, which take UTF-16.
#pragma once

#include <string>
#include <vector>

// UTF-8 as UTF-16 with a byte order mark first and a zero last. A byte that
// is no part of a well-formed character (a stray or cut sequence, an
// overlong form, a surrogate or a code beyond U+10FFFF) stands for itself
// (Latin-1).
std::vector<unsigned short> Utf16(const std::string& text);
