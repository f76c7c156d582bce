/*
 * Makes each test its own folder under /tmp with mkdtemp and removes it with its contents on
 * destruction, ignoring errors. The path ends in '/' so names append directly. Whole files are
 * written, read and checked here, and the current folder is switched for a scope and restored.
 */
#include "temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
    std::string pattern = "/tmp/sondrel-handover-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteTextFile(const std::string& fileName, const std::string& text) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string ReadTextFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& fileName) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return lstat(fileName.c_str(), &info) == 0;
}

CurrentFolderGuard::CurrentFolderGuard(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

CurrentFolderGuard::~CurrentFolderGuard() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
