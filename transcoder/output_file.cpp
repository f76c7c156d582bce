/*
 * Collects encoded bytes in a 256 KiB buffer and writes them either to a stream or to a
 * ReplacingFile's temporary file. The stream is a handed-over "/dev/fd/N" descriptor or what
 * ResolveOutput calls a stream; the temporary file is finished by Commit. Writes go to the file
 * with pwrite at a tracked offset, so WriteAt can overwrite earlier bytes; on a stream WriteAt
 * writes nothing. While a temporary file exists, a signal handler knows its name and unlinks it
 * before the signal takes its default action; Commit and the destructor make it forget the name.
 * Every failure throws a SondrelError naming the action and the output.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "base/errors.h"
#include "io/binary_file.h"
#include "io/output_target.h"
#include "stop_signals.h"

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

// The temporary file's name for the signal handler, which may only call
// async-signal-safe functions: a fixed array, set before the handlers exist.
char pendingRemoval[4096];
// Set only after the whole name is copied, so the handler never reads a half-written name.
volatile std::sig_atomic_t pendingRemovalSet = 0;

// unlink, signal and raise are async-signal-safe. Restoring the default action and raising again
// ends the process with that signal's usual result.
extern "C" void RemoveTemporaryAndDie(int signalNumber) {
    if (pendingRemovalSet) unlink(pendingRemoval);
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void RemoveOnSignals(const std::string& temporaryName) {
    if (temporaryName.size() >= sizeof pendingRemoval) return;  // names that long get no signal clean-up
    // The +1 copies the terminating zero that unlink needs.
    std::memcpy(pendingRemoval, temporaryName.c_str(), temporaryName.size() + 1);
    pendingRemovalSet = 1;
    // An ignored signal (nohup) stays ignored: the caller wants the run to
    // go on through it.
    InstallStopHandler(RemoveTemporaryAndDie);
}

// Only the flag is cleared: the handler stays installed but unlinks nothing.
void ForgetOnSignals() {
    pendingRemovalSet = 0;
}

// "/dev/fd/N": the descriptor N as the caller handed it over; -1 for any
// other name.
int HandedDescriptor(const std::string& fileName) {
    constexpr std::string_view kPrefix = "/dev/fd/";
    // "/dev/fd/3" gives 3, while "/dev/fd/" and "/dev/fd/3x" give -1.
    if (fileName.rfind(kPrefix, 0) != 0 || fileName.size() == kPrefix.size()) return -1;
    int number = 0;
    for (const char digit : fileName.substr(kPrefix.size())) {
        // Stopping once number exceeds 100000 keeps the next multiplication far from overflowing
        // int.
        if (digit < '0' || digit > '9' || number > 100000) return -1;
        number = 10 * number + (digit - '0');
    }
    return number;
}

}  // namespace

OutputFile::OutputFile(const std::string& fileName) : fileName_(fileName) {
    if (fileName.empty()) throw SondrelError("the output file name is empty");
    try {
        if (const int handed = HandedDescriptor(fileName); handed >= 0) {
            // The output works on a duplicate marked close-on-exec, so descriptor N stays as the
            // caller handed it.
            const int descriptor = fcntl(handed, F_DUPFD_CLOEXEC, 0);
            if (descriptor < 0) throw SondrelError(FileErrorMessage(errno));
            stream_ = BinaryFile::Adopt(descriptor, fileName);
        } else if (const OutputTarget target = ResolveOutput(fileName); target.kind == OutputKind::Stream) {
            stream_ = OpenStreamOutput(target.fileName);
        } else {
            file_.emplace(target.fileName, ".besweet-", ReplacingFile::Permissions::OfReplacedFile);
        }
    } catch (const SondrelError& error) {
        Fail("cannot create", error);
    }
    // Write never lets buffer_ grow past kBufferBytes, so this one reserve keeps it from
    // reallocating.
    buffer_.reserve(kBufferBytes);
    // A stream has no temporary file, so it gets no signal clean-up.
    if (stream_) return;
    RemoveOnSignals(file_->TemporaryName());
}

OutputFile::~OutputFile() {
    // Removed before the signal handler forgets its name.
    file_.reset();
    ForgetOnSignals();
}

// With 200 KiB buffered, 100 KiB more first flushes the 200 KiB and then buffers the new bytes. A
// piece of 256 KiB or more goes straight out after the flush, keeping byte order.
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
    // Without this flush, buffered bytes written later could land over the range rewritten here,
    // as with the Info tag that the MP3 encoder writes after its ID3v2 tag.
    Flush();
    if (stream_) return;
    WriteAll(static_cast<const std::uint8_t*>(bytes), count, position);
}

const std::string& OutputFile::CompleteName() {
    // The temporary file must hold every byte before it is read back.
    Flush();
    if (stream_) throw SondrelError("output '" + fileName_ + "' is a stream and cannot be read back to be measured");
    return file_->TemporaryName();
}

void OutputFile::Commit() {
    // Closing comes before file_->Commit so a late write error is reported as "cannot write". The
    // handler forgets the name only after the commit succeeds.
    Flush();
    if (stream_) {
        try {
            stream_->Close();
        } catch (const SondrelError& error) {
            Fail("cannot write", error);
        }
        return;
    }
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
    // Advanced only after WriteAll returns, since a failed write throws.
    flushedBytes_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::WriteAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t position) {
    if (stream_) {
        try {
            stream_->Write(bytes, count);
        } catch (const SondrelError& error) {
            Fail("cannot write", error);
        }
        return;
    }
    // Short writes continue from where they stopped, EINTR retries, and a write of 0 bytes is
    // treated as a full disk.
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
    // ENOSPC gets the fixed disk-full message; any other error gets FileErrorMessage's text for
    // this file.
    const std::string reason = systemError == ENOSPC ? messages::kDiskFull : FileErrorMessage(systemError, fileName_);
    throw SondrelError(action + " output '" + fileName_ + "': " + reason);
}

void OutputFile::Fail(const std::string& action, const SondrelError& error) const {
    throw SondrelError(action + " output '" + fileName_ + "': " + error.what());
}
