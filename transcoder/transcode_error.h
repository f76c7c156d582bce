// A failure of one transcoding run; its message goes to the user as it stands.
#pragma once

#include <stdexcept>
#include <string>

class TranscodeError : public std::runtime_error {
public:
    explicit TranscodeError(const std::string& message) : std::runtime_error(message) {}
};
