// A new file that takes the place of a named one only once it is complete:
// the engine's WAV output, the transcoder's encoded output, and an encode
// the converter holds beside its output until it is the final one.
#pragma once

#include <string>

#include "io/binary_file.h"

// Refuses a name that no file of this program may replace: an empty one
// ("File not found"), a read-only file ("File access denied", see
// RefuseReadOnlyFile) and a folder ("File access denied"). Throws
// SondrelError naming the file.
void RefuseUnreplaceable(const std::string& fileName);

// Written under a temporary name in the target's own folder (`prefix` and
// six random characters), closed and renamed over the target by Commit().
// Until then an older file of that name stays exactly as it was, whatever
// happens to the run: a failure, a cancel, a full disk. Destroyed without
// Commit(), it removes its temporary file. Errors name the target.
class ReplacingFile {
public:
    // The permissions of the finished file: those of the file it replaces,
    // as a plain create would keep them (a new target gets those of a new
    // file); or those of a new file whatever it replaces.
    enum class Permissions { OfReplacedFile, OfNewFile };

    // Creates the temporary file. May throw SondrelError.
    explicit ReplacingFile(const std::string& targetName, const std::string& prefix = ".sondrel-",
                           Permissions permissions = Permissions::OfReplacedFile);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    BinaryFile& File() { return file_; }
    const std::string& TargetName() const { return targetName_; }
    // Where the file can be read back, or written by name, before Commit().
    const std::string& TemporaryName() const { return temporaryName_; }

    // Closes the file (reporting what the system still had to say about
    // its writes) and renames it over the target.
    void Commit();

private:
    std::string targetName_;
    std::string temporaryName_;
    BinaryFile file_;
};
