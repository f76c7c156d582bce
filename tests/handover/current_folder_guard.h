// Makes a folder the current one for the length of a test.
#pragma once

#include <string>

// Makes the current folder `folder` until the guard ends.
class CurrentFolderGuard {
public:
    explicit CurrentFolderGuard(const std::string& folder);
    ~CurrentFolderGuard();
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    std::string previous_;
};
