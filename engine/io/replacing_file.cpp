#include "io/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"

namespace {

// The permissions a plain create would give: those of the file it replaces,
// or the usual 0666 less the umask (mkstemp makes 0600).
mode_t PermissionsFor(const std::string& targetName) {
    struct stat existing {};
    if (::stat(targetName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& fileName) : targetName_(fileName) {
    if (fileName.empty()) throw SondrelError(FileErrorMessage(ENOENT, fileName), fileName);
    RefuseReadOnlyFile(fileName);
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        throw SondrelError(FileErrorMessage(EISDIR, fileName), fileName);
    }
    const std::size_t slash = fileName.rfind('/');
    std::string pattern =
        (slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1)) + ".sondrel-XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, fileName), fileName);
    temporaryName_ = pattern;
    ::fchmod(descriptor, PermissionsFor(fileName));
    file_ = BinaryFile::Adopt(descriptor, fileName);
}

ReplacingFile::~ReplacingFile() {
    if (temporaryName_.empty()) return;
    file_ = BinaryFile();
    ::unlink(temporaryName_.c_str());
}

void ReplacingFile::Commit() {
    // Every write has been taken and the close reports what the system still
    // had to say about them; the rename is then atomic. No fsync: on the
    // usual Linux file systems a rename over a file already orders the new
    // data before it, and waiting for the disk would double the time of a
    // plain conversion.
    file_.Close();
    if (::rename(temporaryName_.c_str(), targetName_.c_str()) != 0) {
        throw SondrelError(FileErrorMessage(errno, targetName_), targetName_);
    }
    temporaryName_.clear();
}
