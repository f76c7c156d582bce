#include "io/output_target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"

namespace {

// The system's own limit on links followed in one name.
constexpr int kMostLinks = 40;

bool IsStreamMode(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// The target of each link in turn, until a name that is no link (or no file).
std::string FinalTarget(const std::string& name) {
    std::string current = name;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) throw SondrelError(FileErrorMessage(errno, name), name);
        target.resize(static_cast<std::size_t>(length));
        // A relative target is relative to the folder of the link.
        const std::size_t slash = current.rfind('/');
        if (!target.empty() && target[0] != '/' && slash != std::string::npos) {
            target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    throw SondrelError(FileErrorMessage(ELOOP, name), name);
}

BinaryFile ConnectToSocket(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) throw SondrelError(messages::kInvalidFilename, name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, name), name);
    BinaryFile file = BinaryFile::Adopt(descriptor, name);
    while (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) throw SondrelError(FileErrorMessage(errno, name), name);
    }
    return file;
}

}  // namespace

OutputTarget ResolveOutput(const std::string& name) {
    // Opened by its own name, through any links: /dev/stdout's link to a
    // pipe has no name to follow by its letters.
    if (IsStreamOutput(name)) return {OutputKind::Stream, name};
    return {OutputKind::ReplacedFile, FinalTarget(name)};
}

bool IsStreamOutput(const std::string& name) {
    if (name == kStandardStreamName) return true;
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && IsStreamMode(info.st_mode);
}

BinaryFile OpenStreamOutput(const std::string& name) {
    if (name == kStandardStreamName) {
        const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) throw SondrelError(FileErrorMessage(errno), ShownOutputName(name));
        return BinaryFile::Adopt(descriptor, ShownOutputName(name));
    }
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return ConnectToSocket(name);
    // No O_TRUNC and no O_CREAT: the node is there and is written as it is.
    int descriptor = -1;
    do {
        descriptor = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, name), name);
    return BinaryFile::Adopt(descriptor, name);
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string place = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (place.back() != '/') place += '/';
    return place;
}

BinaryFile AnonymousFileIn(const std::string& folder) {
    const std::string place = folder.empty() ? TemporaryFolder() : folder;
    int descriptor = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without O_TMPFILE: a named file, unlinked at once.
        std::string pattern = place + (place.back() == '/' ? "" : "/") + ".sondrel-spool-XXXXXX";
        descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, place), place);
        ::unlink(pattern.c_str());
    }
    return BinaryFile::Adopt(descriptor, place);
}

void CopyIntoStream(BinaryFile& source, const std::string& streamName) {
    BinaryFile stream = OpenStreamOutput(streamName);
    source.SeekTo(0);
    std::vector<char> block(256 * 1024);
    while (const std::size_t count = source.ReadUpTo(block.data(), block.size())) {
        stream.Write(block.data(), count);
    }
    stream.Close();
}

std::string ShownOutputName(const std::string& name) {
    return name == kStandardStreamName ? "standard output" : name;
}
