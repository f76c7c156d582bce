#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "io/binary_file.h"

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

// The temporary file's name for the signal handler, which may only call
// async-signal-safe functions: a fixed array, set before the handlers exist.
char pendingRemoval[4096];
volatile std::sig_atomic_t pendingRemovalSet = 0;

extern "C" void RemoveTemporaryAndDie(int signalNumber) {
    if (pendingRemovalSet) unlink(pendingRemoval);
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void RemoveOnSignals(const std::string& temporaryName) {
    if (temporaryName.size() >= sizeof pendingRemoval) return;  // names that long get no signal clean-up
    std::memcpy(pendingRemoval, temporaryName.c_str(), temporaryName.size() + 1);
    pendingRemovalSet = 1;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // An ignored signal (nohup) stays ignored: the caller wants the run
        // to go on through it.
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

void ForgetOnSignals() {
    pendingRemovalSet = 0;
}

// Files the program creates get the usual 0666 less the umask, as a plain
// create would give them; mkstemp makes them 0600.
mode_t CreationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& fileName) : fileName_(fileName) {
    if (fileName.empty()) throw SondrelError("the output file name is empty");
    // A short name of its own in the output's folder: the rename at the end
    // stays within one file system, and a long output name cannot make the
    // temporary name too long.
    const std::size_t folderEnd = fileName.rfind('/');
    std::string pattern =
        (folderEnd == std::string::npos ? std::string() : fileName.substr(0, folderEnd + 1)) + ".besweet-XXXXXX";
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) Fail("cannot create", errno);
    temporaryName_ = pattern;
    RemoveOnSignals(temporaryName_);
    fchmod(descriptor_, CreationMode());
    buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!temporaryName_.empty()) {
        unlink(temporaryName_.c_str());
        ForgetOnSignals();
    }
}

void OutputFile::Write(const void* bytes, std::size_t count) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (buffer_.size() + count > kBufferBytes) Flush();
    if (count >= kBufferBytes) {
        WriteAll(data, count, flushedBytes_);
        flushedBytes_ += count;
        return;
    }
    buffer_.insert(buffer_.end(), data, data + count);
}

void OutputFile::WriteAt(std::uint64_t position, const void* bytes, std::size_t count) {
    Flush();
    WriteAll(static_cast<const std::uint8_t*>(bytes), count, position);
}

const std::string& OutputFile::CompleteName() {
    Flush();
    return temporaryName_;
}

void OutputFile::Commit() {
    Flush();
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) Fail("cannot write", errno);
    if (rename(temporaryName_.c_str(), fileName_.c_str()) != 0) Fail("cannot create", errno);
    temporaryName_.clear();
    ForgetOnSignals();
}

void OutputFile::Flush() {
    if (buffer_.empty()) return;
    WriteAll(buffer_.data(), buffer_.size(), flushedBytes_);
    flushedBytes_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::WriteAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t position) {
    while (count > 0) {
        const ssize_t written = pwrite(descriptor_, bytes, count, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", errno);
        }
        if (written == 0) Fail("cannot write", ENOSPC);
        bytes += written;
        count -= static_cast<std::size_t>(written);
        position += static_cast<std::uint64_t>(written);
    }
}

void OutputFile::Fail(const std::string& action, int systemError) const {
    const std::string reason = systemError == ENOSPC ? messages::kDiskFull : FileErrorMessage(systemError, fileName_);
    throw SondrelError(action + " output '" + fileName_ + "': " + reason);
}
