#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/errors.h"
#include "io/binary_file.h"
#include "stop_signals.h"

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
    // An ignored signal (nohup) stays ignored: the caller wants the run to
    // go on through it.
    InstallStopHandler(RemoveTemporaryAndDie);
}

void ForgetOnSignals() {
    pendingRemovalSet = 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& fileName) : fileName_(fileName) {
    if (fileName.empty()) throw SondrelError("the output file name is empty");
    try {
        // A new file's permissions, whatever the output replaces.
        file_.emplace(fileName, ".besweet-", ReplacingFile::Permissions::OfNewFile);
    } catch (const SondrelError& error) {
        Fail("cannot create", error);
    }
    RemoveOnSignals(file_->TemporaryName());
    buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
    // Removed before the signal handler forgets its name.
    file_.reset();
    ForgetOnSignals();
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
    return file_->TemporaryName();
}

void OutputFile::Commit() {
    Flush();
    try {
        file_->File().Close();
    } catch (const SondrelError& error) {
        Fail("cannot write", error);
    }
    try {
        file_->Commit();
    } catch (const SondrelError& error) {
        Fail("cannot create", error);
    }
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
        const ssize_t written = pwrite(file_->File().Descriptor(), bytes, count, static_cast<off_t>(position));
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

void OutputFile::Fail(const std::string& action, const SondrelError& error) const {
    throw SondrelError(action + " output '" + fileName_ + "': " + error.what());
}
