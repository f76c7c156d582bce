#include "base/errors.h"

SondrelError SondrelError::Cancelled() {
    return SondrelError(ErrorKind::Cancelled, messages::kCancelled);
}

namespace messages {

std::string IoError(int systemError) {
    return "I/O error " + std::to_string(systemError);
}

std::string NotValidInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value";
}

std::string NotValidFloat(const std::string& text) {
    return "'" + text + "' is not a valid floating point value";
}

}  // namespace messages
