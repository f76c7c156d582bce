// A small INI reader and writer that keeps the conventions of the Windows
// profile functions: section and key names are matched without regard to
// letter case, a key that exists is replaced where it stands, a new key goes
// to the end of its section, a missing section is added at the end of the
// file, and every other line (comments, blank lines, foreign sections and
// keys) is kept exactly as it was. No toolkit in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IniFile {
public:
    IniFile() = default;
    // Takes the file's text as it stands; "\n" and "\r\n" line ends are both
    // read, and new lines are written with the ending the text already uses.
    // A leading UTF-8 byte order mark is kept.
    static IniFile FromText(const std::string& text);

    // Reads `fileName`; a file that does not exist or cannot be read gives an
    // empty IniFile, as the profile functions do.
    static IniFile Load(const std::string& fileName);

    // The value of the first `key` in the first section `section`, with the
    // blanks around it removed and one pair of enclosing quotation marks
    // ("..." or '...') taken off; nothing when the key is missing.
    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

    // Replaces the value of the key where it stands, or adds "key=value" after
    // the last key of the section, or adds the section at the end. Line breaks
    // in the key or the value are left out, so that one value can never add or
    // hide lines of the file.
    void Write(const std::string& section, const std::string& key, const std::string& value);

    std::string Text() const;

    // Writes the whole text to `fileName`; false when the file cannot be
    // created or written completely.
    bool Save(const std::string& fileName) const;

private:
    struct Line {
        std::string text;  // without its line end
    };
    // Index of the first line of the section's body and one past its last
    // line; nullopt when the file has no such section.
    struct SectionRange {
        std::size_t header;
        std::size_t end;
    };
    std::optional<SectionRange> FindSection(const std::string& section) const;
    std::optional<std::size_t> FindKey(const SectionRange& range, const std::string& key) const;

    std::vector<Line> lines_;
    std::string lineEnd_ = "\n";
    bool endsWithLineEnd_ = true;
    std::string byteOrderMark_;
};
