// Letter case of the ASCII letters alone: a to z and A to Z change, every
// other byte (a UTF-8 sequence included) stays as it is, whatever the locale.
#pragma once

#include <string>

inline char UpperCaseLetter(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

inline char LowerCaseLetter(char letter) {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

inline std::string UpperCase(std::string text) {
    for (char& letter : text) letter = UpperCaseLetter(letter);
    return text;
}

inline std::string LowerCase(std::string text) {
    for (char& letter : text) letter = LowerCaseLetter(letter);
    return text;
}

// "sample rate ..." -> "Sample rate ...".
inline std::string CapitalisedFirstLetter(std::string text) {
    if (!text.empty()) text[0] = UpperCaseLetter(text[0]);
    return text;
}

inline bool EqualLetterCaseAside(const std::string& first, const std::string& second) {
    if (first.size() != second.size()) return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (LowerCaseLetter(first[i]) != LowerCaseLetter(second[i])) return false;
    }
    return true;
}
