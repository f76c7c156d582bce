// A new file that takes the place of a named one only once it is complete.
#pragma once

#include <string>

#include "io/binary_file.h"

// Written under a temporary name in the target's own folder (".sondrel-" and
// six random characters), closed and renamed over the target by Commit(). Until then an older file of that name stays
// exactly as it was, whatever happens to the run: a failure, a cancel, a full disk. Destroyed without Commit(), it
// removes its temporary file. Errors name the target.
class ReplacingFile {
public:
    // Refuses a read-only target ("File access denied") and creates the
    // temporary file. May throw SondrelError.
    explicit ReplacingFile(const std::string& fileName);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    BinaryFile& File() { return file_; }
    const std::string& TargetName() const { return targetName_; }

    // Closes the file and renames it over the target.
    void Commit();

private:
    std::string targetName_;
    std::string temporaryName_;
    BinaryFile file_;
};
