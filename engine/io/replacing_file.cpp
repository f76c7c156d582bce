#include "io/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"

namespace {

// The usual 0666 less the umask, as a plain create gives a new file
// (mkstemp makes 0600).
mode_t NewFilePermissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t PermissionsFor(const std::string& targetName, ReplacingFile::Permissions permissions) {
    struct stat existing {};
    if (permissions == ReplacingFile::Permissions::OfReplacedFile && ::stat(targetName.c_str(), &existing) == 0 &&
        S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    return NewFilePermissions();
}

}  // namespace

void RefuseUnreplaceable(const std::string& fileName) {
    if (fileName.empty()) throw SondrelError(FileErrorMessage(ENOENT, fileName), fileName);
    RefuseReadOnlyFile(fileName);
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        throw SondrelError(FileErrorMessage(EISDIR, fileName), fileName);
    }
}

ReplacingFile::ReplacingFile(const std::string& targetName, const std::string& prefix, Permissions permissions)
    : targetName_(targetName) {
    // A short name of its own in the target's folder: the rename at the end
    // stays within one file system, and a long target name cannot make the
    // temporary name too long.
    const std::size_t slash = targetName.rfind('/');
    std::string pattern =
        (slash == std::string::npos ? std::string() : targetName.substr(0, slash + 1)) + prefix + "XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, targetName), targetName);
    temporaryName_ = pattern;
    file_ = BinaryFile::Adopt(descriptor, targetName);
    ::fchmod(descriptor, PermissionsFor(targetName, permissions));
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
