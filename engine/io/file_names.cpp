/*
 * Decides whether two names reach one file: first by their letters with letter case aside, then by
 * their absolute forms, and last by the device and inode that stat gives. FullName works on the
 * text alone, so links and missing files change nothing in it, while IdentityOf asks the system
 * and needs the file to exist.
 */
#include "io/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/letter_case.h"

std::string FullName(const std::string& name) {
    std::string full = name;
    if (full.empty() || full.front() != '/') {
        std::string current(4096, '\0');
        // When the current folder cannot be had, the name comes back unchanged.
        if (getcwd(current.data(), current.size()) == nullptr) return name;
        // getcwd writes a terminated string into the 4096 bytes; the rest is cut at the first
        // zero.
        current.resize(current.find('\0'));
        full = current + "/" + name;
    }
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // The <= makes the part after the last slash, even an empty one, get looked at. For
    // "/a/./b/../c": a, b, then ".." drops b, then c, giving "/a/c"; a ".." at the top stays at
    // "/".
    while (begin <= full.size()) {
        std::size_t end = full.find('/', begin);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

std::optional<FileIdentity> IdentityOf(const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> IdentityOf(const BinaryFile& file) {
    struct stat info {};
    if (fstat(file.Descriptor(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool NamesSameFile(const std::string& firstName, const std::string& secondName) {
    if (firstName.empty() || secondName.empty()) return false;
    // The cheap tests come first; stat is asked only when the letters differ.
    if (EqualLetterCaseAside(firstName, secondName)) return true;
    if (EqualLetterCaseAside(FullName(firstName), FullName(secondName))) return true;
    const std::optional<FileIdentity> first = IdentityOf(firstName);
    // Two missing files are not one file: the first must exist for a match.
    return first && first == IdentityOf(secondName);
}
