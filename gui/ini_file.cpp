/*
 * Holds an INI file as a list of lines without their ends, together with the line end to write,
 * whether the text ended with one, and any leading byte order mark, so that Text rebuilds the file
 * around its lines. FindSection and FindKey do all lookups: a section spans from its header to the
 * next header, and keys are matched without regard to letter case and surrounding blanks. Read and
 * ReadString take values from those lines, and Write edits or inserts one line in place.
 */
#include "ini_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/letter_case.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string WithoutLineBreaks(const std::string& text) {
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result), [](char c) { return c != '\r' && c != '\n'; });
    return result;
}

// "[name]" with blanks allowed around the name; nullopt for any other line.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
    const std::size_t close = trimmed.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trimmed(trimmed.substr(1, close - 1));
}

bool IsComment(const std::string& line) {
    const std::string trimmed = Trimmed(line);
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// "key=value": a line with an equals sign that is no comment.
bool IsKeyLine(const std::string& line) {
    return !IsComment(line) && line.find('=') != std::string::npos;
}

}  // namespace

IniFile IniFile::FromText(const std::string& text) {
    IniFile file;
    // A byte order mark, as some editors write it, is kept but not read as
    // part of the first line.
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        // The mark is cut off and the rest is read as a file of its own; then the mark is set back
        // so that Text writes it first.
        IniFile rest = FromText(text.substr(kByteOrderMark.size()));
        rest.byteOrderMark_ = kByteOrderMark;
        return rest;
    }
    if (text.empty()) return file;
    const std::size_t firstBreak = text.find('\n');
    // The first line's ending decides for the whole file: "a\r\nb\n" is written back with "\r\n"
    // after every line. A text with no line break uses "\n".
    file.lineEnd_ = (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') ? "\r\n" : "\n";
    file.endsWithLineEnd_ = text.back() == '\n';
    std::size_t start = 0;
    // A trailing line end adds no empty line: "a\nb\n" gives two lines, and endsWithLineEnd_
    // restores the final break.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        file.lines_.push_back({line});
        start = end + 1;
    }
    return file;
}

IniFile IniFile::Load(const std::string& fileName) {
    // Binary mode keeps each "\r", so FromText can see which line end the file uses.
    std::ifstream stream(fileName, std::ios::binary);
    if (!stream) return IniFile();
    std::ostringstream text;
    text << stream.rdbuf();
    return FromText(text.str());
}

std::optional<IniFile::SectionRange> IniFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i].text);
        if (!name || !EqualLetterCaseAside(*name, section)) continue;
        // The section runs up to the next header line or to the end of the file. A later section
        // of the same name is never reached.
        std::size_t end = i + 1;
        while (end < lines_.size() && !SectionName(lines_[end].text)) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::FindKey(const SectionRange& range, const std::string& key) const {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const std::string& line = lines_[i].text;
        if (!IsKeyLine(line)) continue;
        const std::size_t equals = line.find('=');
        // Only the text before the first equals sign is the key, so "a=b=c" has the key "a".
        if (EqualLetterCaseAside(Trimmed(line.substr(0, equals)), Trimmed(key))) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Read(const std::string& section, const std::string& key) const {
    const auto range = FindSection(section);
    if (!range) return std::nullopt;
    const auto index = FindKey(*range, key);
    if (!index) return std::nullopt;
    const std::string& line = lines_[*index].text;
    std::string value = Trimmed(line.substr(line.find('=') + 1));
    // Only a matching pair is removed: 'x' gives x, while a value opened with one kind of mark and
    // closed with the other stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return Read(section, key).value_or(defaultValue);
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    const std::string keyText = WithoutLineBreaks(key);
    const std::string newLine = keyText + "=" + WithoutLineBreaks(value);
    auto range = FindSection(section);
    if (!range) {
        // A blank line separates the new section from a last line that holds text.
        if (!lines_.empty() && !Trimmed(lines_.back().text).empty()) lines_.push_back({""});
        std::string header(1, '[');
        header += WithoutLineBreaks(section);
        header += ']';
        lines_.push_back({header});
        lines_.push_back({newLine});
        endsWithLineEnd_ = true;
        return;
    }
    if (const auto index = FindKey(*range, keyText)) {
        // Keep the key's own spelling, as the profile functions do.
        const std::string& old = lines_[*index].text;
        // Everything left of the equals sign, blanks included, stays as it was; only the value is
        // replaced.
        lines_[*index].text = old.substr(0, old.find('=')) + "=" + WithoutLineBreaks(value);
        return;
    }
    // After the section's last key; comments and blank lines after it, which
    // usually belong to the next section, stay below the new key. A section
    // without keys gets it after its last line that is not blank.
    std::size_t insertAt = range->header + 1;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (IsKeyLine(lines_[i].text)) insertAt = i + 1;
    }
    // Example: in "[s]", "a=1", ";note", "", "[t]", the new key goes after "a=1", above the
    // comment. In a section with no keys it goes after the last line that is not blank, or right
    // after the header.
    if (insertAt == range->header + 1) {
        insertAt = range->end;
        while (insertAt > range->header + 1 && Trimmed(lines_[insertAt - 1].text).empty()) --insertAt;
    }
    // A key appended as the file's last line gets a line end after it.
    if (insertAt == lines_.size()) endsWithLineEnd_ = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{newLine});
}

std::string IniFile::Text() const {
    std::string text = byteOrderMark_;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].text;
        // Line ends go between lines, and after the last line only if endsWithLineEnd_ is set, so
        // "a\nb" and "a\nb\n" each come back as they were read.
        if (i + 1 < lines_.size() || endsWithLineEnd_) text += lineEnd_;
    }
    return text;
}

bool IniFile::Save(const std::string& fileName) const {
    std::ofstream stream(fileName, std::ios::binary | std::ios::trunc);
    if (!stream) return false;
    const std::string text = Text();
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.close();
    // The check after close also catches a write that fails when the buffer is flushed.
    return !stream.fail();
}
