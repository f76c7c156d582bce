/*
 * Creates a fresh uniquely named folder under the system's temporary folder and deletes it, with
 * all it holds, when the object is destroyed. Alongside it are whole-file reads, replacing writes
 * and an existence check that tests use on the files inside.
 */
#include "temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sondrel-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the pattern must be a
    // writable string. On failure the constructor throws, so a TempFolder never holds a path that
    // was not created.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The trailing "/" lets File() and operator/ form a name by plain concatenation.
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Name() const {
    // filename() of a path ending in "/" is empty, so parent_path() first drops the separator:
    // "/tmp/x/" gives "/tmp/x", whose filename is "x".
    return std::filesystem::path(path_).parent_path().filename().string();
}

std::string ReadFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& fileName, const std::string& content) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool Exists(const std::string& fileName) {
    struct stat info {};
    return lstat(fileName.c_str(), &info) == 0;
}
