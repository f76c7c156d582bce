// The encoded output, written under a temporary name in the output's folder
// (".besweet-" and six random characters) and renamed over the output only
// once it is complete: a failed or interrupted run leaves no half-written
// file, and an existing file of that name stays as it was until then. A
// symlink's final target is replaced so (the link stays a link), keeping the
// replaced file's permissions. A device, a named pipe, a socket, "-"
// (standard output) and "/dev/fd/N" (a descriptor the caller handed over)
// are written in place, as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "io/replacing_file.h"

class OutputFile {
public:
    // Creates the temporary file, removed also when a stop signal ends the
    // program. Throws SondrelError.
    explicit OutputFile(const std::string& fileName);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit() has run.
    ~OutputFile();

    void Write(const void* bytes, std::size_t count);
    // Overwrites bytes already written, from `position` on; a stream has
    // gone past them, and keeps them as they were.
    void WriteAt(std::uint64_t position, const void* bytes, std::size_t count);
    // Writes what is buffered and returns the name under which the file
    // written so far can be read back before Commit(). A stream cannot be
    // read back: throws SondrelError.
    const std::string& CompleteName();
    // Writes what is buffered, closes, and renames to the output name.
    void Commit();

private:
    void Flush();
    void WriteAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t position);
    [[noreturn]] void Fail(const std::string& action, int systemError) const;
    [[noreturn]] void Fail(const std::string& action, const SondrelError& error) const;

    std::string fileName_;
    // Always there once the constructor has run; emptied by the destructor
    // before the signal handler forgets the temporary name.
    std::optional<ReplacingFile> file_;
    // A stream output instead.
    std::optional<BinaryFile> stream_;
    std::uint64_t flushedBytes_ = 0;
    std::vector<std::uint8_t> buffer_;
};
