#include "temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "transcode_plan.h"

namespace {

std::string CandidateName(const std::string& folder, int number) {
    if (number == 1) return folder + kTemporaryFileName;
    return folder + "Brolix-" + std::to_string(number) + ".Tmp";
}

}  // namespace

ClaimedTemporaryFile ClaimedTemporaryFile::Claim(const std::string& outputFolder, const std::string& inputFileName) {
    for (int number = 1; number <= kMostTemporaryFiles; ++number) {
        const std::string name = CandidateName(outputFolder, number);
        if (NamesSameFile(name, inputFileName)) continue;
        for (;;) {
            const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, name), name);
            BinaryFile file = BinaryFile::Adopt(descriptor, name);
            if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK) break;  // another live run holds it
                throw SondrelError(FileErrorMessage(errno, name), name);
            }
            // Its last holder may have removed or replaced it between our
            // open and our lock: then the name is to be opened again.
            const std::optional<FileIdentity> claimed = IdentityOf(file);
            if (!claimed || claimed != IdentityOf(name)) continue;
            file.Truncate(0);
            return ClaimedTemporaryFile(name, std::move(file));
        }
    }
    throw SondrelError(messages::TooManyConversions(outputFolder.empty() ? std::string(".") : outputFolder));
}

ClaimedTemporaryFile& ClaimedTemporaryFile::operator=(ClaimedTemporaryFile&& other) noexcept {
    if (this != &other) {
        Remove();
        name_ = std::move(other.name_);
        file_ = std::move(other.file_);
    }
    return *this;
}

ClaimedTemporaryFile::~ClaimedTemporaryFile() {
    Remove();
}

// Removed while the lock is still held, so that no other run can have
// claimed the name in between.
void ClaimedTemporaryFile::Remove() noexcept {
    if (!file_.IsOpen()) return;
    unlink(name_.c_str());
    file_ = BinaryFile();
}
