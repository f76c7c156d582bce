// A fresh folder for one test, removed with everything in it, and the
// whole-file reads and writes the tests use around it.
#pragma once

#include <filesystem>
#include <string>

// A new folder under the system's temporary folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's full name, ending in "/".
    const std::string& Path() const { return path_; }
    // The folder's own name, without the folders above it.
    std::string Name() const;
    // The full name of `name` in the folder.
    std::string File(const std::string& name) const { return path_ + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    std::filesystem::path Path(const std::string& name) const { return File(name); }

private:
    std::string path_;
};

// The whole content of a file; "" when it cannot be read.
std::string ReadFile(const std::string& fileName);
// Writes `content` into `fileName`, replacing it.
void WriteFile(const std::string& fileName, const std::string& content);
// Whether anything has this name, a dangling symbolic link too.
bool Exists(const std::string& fileName);
