// The one error type of the program, and every message text it carries.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// A failure that ends the command in progress. The message is shown to the
// user as it stands (the window adds the closing full stop where needed).
// Failures of the file layer also name the file they concern, so that a
// caller juggling several files can say which one failed; the message itself
// stays the plain text ("File not found").
class SondrelError : public std::runtime_error {
public:
    explicit SondrelError(const std::string& message, std::string fileName = {})
        : std::runtime_error(message), fileName_(std::move(fileName)) {}
    // The file the failure concerns; empty when it concerns none.
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

// The user asked to stop (Escape in the window, Ctrl+C or a termination
// signal for the converter): the work in progress ends and leaves nothing
// half-written behind.
class ConversionCancelled : public SondrelError {
public:
    ConversionCancelled() : SondrelError("Cancelled") {}
};

namespace messages {
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kInvalidFilename = "Invalid filename";
inline constexpr const char* kTooManyOpenFiles = "Too many open files";
inline constexpr const char* kFileAccessDenied = "File access denied";
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* kDiskFull = "Disk full";
// A named pipe, a device or a socket given as an input: reading it could
// wait for ever or never end.
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kOverflow = "Floating point overflow";

// "I/O error %d"
std::string IoError(int systemError);
// "'%s' is not a valid integer value"
std::string NotValidInteger(const std::string& text);
// "'%s' is not a valid floating point value"
std::string NotValidFloat(const std::string& text);
}  // namespace messages
