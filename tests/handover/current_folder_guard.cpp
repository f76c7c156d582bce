/*
 * Switches the current folder on construction and restores the previous one on destruction, where
 * any failure is ignored.
 */
#include "current_folder_guard.h"

#include <filesystem>

CurrentFolderGuard::CurrentFolderGuard(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

CurrentFolderGuard::~CurrentFolderGuard() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
