/*
 * Opens, reads, writes and closes files through POSIX descriptors, and turns each system error
 * number into one of the program's messages, raised as SondrelError with the file's name.
 * OpenForReading and CreateForWriting start from a name. After that, ReadUpTo, Write, Truncate,
 * SeekTo and Size work on the held descriptor and send their failures through Fail. Reads and
 * writes loop until every byte has moved, repeating a call that a signal interrupted.
 */
#include "io/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/errors.h"

namespace {

// True when the folder part of the name exists as a folder; a name without a slash lies in the
// current folder and counts as present. For "/a.wav" the slash is at 0 and "/" is tested; for
// "music/a.wav" it is "music".
bool FolderExists(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos) return true;  // the current folder
    const std::string folder = slash == 0 ? "/" : fileName.substr(0, slash);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void RaiseFileError(int systemError, const std::string& fileName) {
    throw SondrelError(FileErrorMessage(systemError, fileName), fileName);
}

}  // namespace

std::string FileErrorMessage(int systemError, const std::string& fileName) {
    switch (systemError) {
    // ENOENT alone depends on the name: "music/a.wav" without a folder "music" gives Invalid
    // filename, and File not found when the folder is there. From Fail the name is empty,
    // FolderExists sees no slash, and the answer is File not found.
    case ENOENT: return FolderExists(fileName) ? messages::kFileNotFound : messages::kInvalidFilename;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return messages::kInvalidFilename;
    case EMFILE:
    case ENFILE: return messages::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return messages::kFileAccessDenied;
    case ENOSPC:
    case EDQUOT: return messages::kDiskFull;
    case EPIPE:
    case ECONNRESET: return messages::kBrokenPipe;
    default: return messages::IoError(systemError);
    }
}

BinaryFile BinaryFile::OpenForReading(const std::string& fileName) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) RaiseFileError(errno, fileName);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close(descriptor);
        RaiseFileError(error, fileName);
    }
    // A folder opens for reading on this platform, but it is no file to read.
    if (S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        RaiseFileError(EISDIR, fileName);
    }
    // Pipes, devices and sockets stop here with their own message rather than a system error
    // number.
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        throw SondrelError(messages::kNotRegularFile, fileName);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return BinaryFile(descriptor, fileName);
}

void RefuseReadOnlyFile(const std::string& fileName) {
    struct stat info {};
    // A missing name, or one that is no regular file, is left for opening to report.
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // The permission bits as well: the superuser may write anything, yet a
    // file without any write bit is one its owner protected.
    if (::access(fileName.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0) {
        throw SondrelError(messages::kFileAccessDenied, fileName);
    }
}

BinaryFile BinaryFile::CreateForWriting(const std::string& fileName) {
    // O_TRUNC empties an existing file of that name as it opens; 0666 is narrowed by the process's
    // umask.
    const int descriptor = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) RaiseFileError(errno, fileName);
    return BinaryFile(descriptor, fileName);
}

void BinaryFile::Fail(int systemError) const {
    // The folder test of FileErrorMessage concerns opening only.
    throw SondrelError(FileErrorMessage(systemError), name_);
}

void BinaryFile::ReadExactly(void* buffer, std::size_t count) {
    // A short count can only mean the end of the file came first, since ReadUpTo raises failures
    // itself.
    if (ReadUpTo(buffer, count) != count) throw SondrelError(messages::kReadBeyondEnd, name_);
}

std::size_t BinaryFile::ReadUpTo(void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    // read may return fewer bytes than asked; the loop asks again for the rest until count is
    // reached or read returns 0 at the end of the file.
    while (total < count) {
        const ssize_t got = ::read(descriptor_.Get(), bytes + total, count - total);
        if (got < 0) {
            // A signal during read is no failure: the same call is made again.
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void BinaryFile::Write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const ssize_t put = ::write(descriptor_.Get(), bytes + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        // A write that returns 0 makes no progress and the loop would never end, so it is taken as
        // a full disk.
        if (put == 0) throw SondrelError(messages::kDiskFull, name_);
        total += static_cast<std::size_t>(put);
    }
}

void BinaryFile::Truncate(std::uint64_t length) {
    // Repeated while interrupted by a signal; any other failure is raised.
    while (::ftruncate(descriptor_.Get(), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) Fail(errno);
    }
}

void BinaryFile::SeekTo(std::uint64_t position) {
    if (::lseek(descriptor_.Get(), static_cast<off_t>(position), SEEK_SET) < 0) Fail(errno);
}

std::uint64_t BinaryFile::Size() const {
    struct stat info {};
    if (::fstat(descriptor_.Get(), &info) != 0) Fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

bool BinaryFile::IsRegularFile() const {
    struct stat info {};
    // A failed fstat counts as not regular instead of raising.
    return ::fstat(descriptor_.Get(), &info) == 0 && S_ISREG(info.st_mode);
}

void BinaryFile::Close() {
    if (!descriptor_.IsOpen()) return;
    // Released first, so the object no longer holds the descriptor even when close fails and the
    // destructor cannot close it again; an interrupted close is not reported.
    const int result = ::close(descriptor_.Release());
    if (result != 0 && errno != EINTR) Fail(errno);
}
