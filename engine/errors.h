// The one error type of the program, and every message text it carries.
#pragma once

#include <stdexcept>
#include <string>

// A failure that ends the command in progress. The message is shown to the
// user as it stands (the window adds the closing full stop where needed).
class SondrelError : public std::runtime_error {
public:
    explicit SondrelError(const std::string& message) : std::runtime_error(message) {}
};

namespace messages {
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kInvalidFilename = "Invalid filename";
inline constexpr const char* kTooManyOpenFiles = "Too many open files";
inline constexpr const char* kFileAccessDenied = "File access denied";
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* kDiskFull = "Disk full";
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
