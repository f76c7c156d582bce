// The file layer: unbuffered little-endian byte streams with the program's
// own error messages ("File not found", "Disk full", "I/O error %d", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "io/file_descriptor.h"

// The message for a system error number (errno) met while opening `fileName`.
// ENOENT becomes "Invalid filename" when the file's folder does not exist.
std::string FileErrorMessage(int systemError, const std::string& fileName = {});

// Refuses, with "File access denied", an existing file of that name that
// has no write permission: replacing it by a rename would go round its
// protection. Nothing happens when there is no such file.
void RefuseReadOnlyFile(const std::string& fileName);

// A move-only open file. The destructor closes quietly; Close() reports.
class BinaryFile {
public:
    BinaryFile() = default;

    // Opens an existing regular file for reading only; a folder is "File
    // access denied", a pipe or device "Not a regular file" (opening never
    // waits for a writer). May throw SondrelError.
    static BinaryFile OpenForReading(const std::string& fileName);
    // Creates a file for writing, replacing a file of that name. A file that
    // cannot be created is left as it was. May throw SondrelError.
    static BinaryFile CreateForWriting(const std::string& fileName);

    // Takes over an open descriptor (closed by this object from now on).
    static BinaryFile Adopt(int descriptor, std::string name) { return BinaryFile(descriptor, std::move(name)); }

    bool IsOpen() const { return descriptor_.IsOpen(); }
    // The name the file was opened or created with; errors carry it.
    const std::string& Name() const { return name_; }
    int Descriptor() const { return descriptor_.Get(); }

    // Reads exactly `count` bytes or throws "Read beyond end of file".
    void ReadExactly(void* buffer, std::size_t count);
    // Reads as many of `count` bytes as there are; returns how many.
    std::size_t ReadUpTo(void* buffer, std::size_t count);
    // Writes all `count` bytes; a partial write throws "Disk full".
    void Write(const void* buffer, std::size_t count);
    // Sets the file's length (cutting off or extending with zeros).
    void Truncate(std::uint64_t length);
    // Moves to an absolute byte position.
    void SeekTo(std::uint64_t position);
    // The file's current length in bytes.
    std::uint64_t Size() const;
    // False for a device, a pipe or a socket: what is written there cannot
    // be sought back to.
    bool IsRegularFile() const;
    // Closes, reporting a failure as SondrelError. Idempotent.
    void Close();

private:
    BinaryFile(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
    [[noreturn]] void Fail(int systemError) const;
    FileDescriptor descriptor_;
    std::string name_;
};
