/*
 * Starts a helper program through posix_spawn with an argument vector, then tracks it until it
 * ends and turns its ending into an ExitStatus. StartChildProgram wires the child's stdin to
 * /dev/null, its stdout to a non-blocking progress pipe or /dev/null, its stderr to an anonymous
 * in-memory file, and an optional descriptor to number 3. An event loop then polls HasEnded or
 * blocks in Wait, calling ReadProgress in between. Both end in Finish, which drains the pipe,
 * records the status and reads the stderr file. Child owns the pid and reaps it on destruction
 * unless a wait already did.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "io/output_target.h"
#include "stop_signals.h"
#include "transcode_plan.h"

extern char** environ;

namespace {

constexpr std::size_t kCapturedErrorsLimit = 64 * 1024;
constexpr std::size_t kOutputLinesLimit = 1000;

// A pidfd becomes readable when its process ends; 0 stands for no flags.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // With flags 0 the kernel does not set close-on-exec, so fcntl sets it just below.
    const long descriptor = syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) {
        // Not inherited by later children of ours.
        fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(descriptor);
    }
#else
    (void)pid;
#endif
    // -1 when the build has no pidfd syscall number or the call fails; callers then poll instead.
    return -1;
}

// The last 64 KiB of what the anonymous file holds.
std::string ReadCapturedErrors(int descriptor) {
    struct stat info {};
    // A failed fstat or an empty file both give an empty text.
    if (fstat(descriptor, &info) != 0 || info.st_size <= 0) return {};
    const off_t size = info.st_size;
    const off_t start =
        size > static_cast<off_t>(kCapturedErrorsLimit) ? size - static_cast<off_t>(kCapturedErrorsLimit) : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        // pread takes an explicit offset, so the file position the child left behind does not
        // matter.
        const ssize_t got =
            pread(descriptor, text.data() + filled, text.size() - filled, start + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A short read or an error keeps only the bytes actually read.
    text.resize(filled);
    return text;
}

std::string LastLine(const std::string& text) {
    // Trailing line breaks and blanks are skipped first, so "x\nerr: y\n\n" gives "err: y".
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    const std::size_t lineBreak = text.find_last_of("\r\n", end);
    const std::size_t begin = lineBreak == std::string::npos ? 0 : lineBreak + 1;
    return text.substr(begin, end + 1 - begin);
}

// The transcoder names itself at the start of the line that says what went
// wrong; a usage text may follow it. Without such a line, the last one.
std::string FailureLine(const std::string& text) {
    const std::string prefix = std::string(kTranscoderFileName) + ": ";
    // rfind picks the last such line when several exist; the leading newline anchors the prefix at
    // a line start.
    std::size_t at = text.rfind("\n" + prefix);
    if (at != std::string::npos) {
        // Skips the newline, so the result begins at the program's name.
        ++at;
    } else if (text.compare(0, prefix.size(), prefix) == 0) {
        at = 0;
    }
    if (at == std::string::npos) return LastLine(text);
    const std::size_t end = text.find_first_of("\r\n", at);
    // Without a following line break the line runs to the end of the text.
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Pairs init with destroy so every return path in StartChildProgram releases the action list.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Same init/destroy pairing for the spawn attributes.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

ChildProcess::Child& ChildProcess::Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Reaps this object's own process first; overwriting its pid would leave it unreaped.
        Reap();
        pid = std::exchange(other.pid, -1);
        reaped = std::exchange(other.reaped, false);
    }
    return *this;
}

void ChildProcess::Child::Reap() noexcept {
    if (pid <= 0 || reaped) return;
    int waitStatus = 0;
    // Retries only on EINTR; the exit status is discarded here.
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {}
    reaped = true;
}

int ChildProcess::ReadProgress() {
    if (!progressDescriptor_.IsOpen()) return lastProgress_;
    char bytes[512];
    // Reads until the non-blocking pipe is empty (EAGAIN) or at end of file, so a call never
    // waits.
    for (;;) {
        const ssize_t got = read(progressDescriptor_.Get(), bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        progressLine_.append(bytes, static_cast<std::size_t>(got));
    }
    // Complete lines only; a part line waits for the rest.
    std::size_t lineEnd;
    while ((lineEnd = progressLine_.find('\n')) != std::string::npos) {
        const std::string line = progressLine_.substr(0, lineEnd);
        progressLine_.erase(0, lineEnd + 1);
        int percent = 0;
        // Accepts a line starting with "Progress: " and an integer in 0..100; any other line goes
        // to outputLines_.
        if (std::sscanf(line.c_str(), "Progress: %d%%", &percent) == 1 && percent >= 0 && percent <= 100) {
            lastProgress_ = percent;
        } else {
            // Drops the oldest line once 1000 are held, keeping the newest.
            if (outputLines_.size() == kOutputLinesLimit) outputLines_.erase(outputLines_.begin());
            outputLines_.push_back(line);
        }
    }
    return lastProgress_;
}

void ChildProcess::Terminate() {
    if (child_.pid <= 0 || child_.reaped) return;
    // Only a process that is neither unstarted nor reaped is signalled, so a reused pid is never
    // hit.
    kill(child_.pid, SIGTERM);
    Wait();
}

void ChildProcess::Finish(int waitStatus) {
    // Marked reaped first, so Child's destructor will not wait again for a pid the caller already
    // collected.
    child_.reaped = true;
    // What it wrote before it ended is all in the pipe now.
    ReadProgress();
    if (WIFSIGNALED(waitStatus)) {
        status_.kind = ExitStatus::Kind::Signalled;
        status_.code = WTERMSIG(waitStatus);
    } else {
        status_.kind = ExitStatus::Kind::Exited;
        status_.code = WEXITSTATUS(waitStatus);
    }
    if (errorsDescriptor_.IsOpen()) {
        capturedErrors_ = ReadCapturedErrors(errorsDescriptor_.Get());
        // Done only once: the descriptor is reset right after, so a later call keeps the text
        // already read.
        status_.detail = FailureLine(capturedErrors_);
        errorsDescriptor_.Reset();
    }
}

bool ChildProcess::HasEnded() {
    if (child_.pid <= 0 || child_.reaped) return true;
    int waitStatus = 0;
    pid_t ended;
    do {
        // WNOHANG makes waitpid return 0 while the child still runs.
        ended = waitpid(child_.pid, &waitStatus, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) return false;
    if (ended < 0) {
        // Someone else reaped it (e.g. SIGCHLD ignored): its status is lost.
        child_.reaped = true;
        // Exited with code -1 marks an end whose real status could not be collected.
        status_.kind = ExitStatus::Kind::Exited;
        status_.code = -1;
        return true;
    }
    Finish(waitStatus);
    return true;
}

const ExitStatus& ChildProcess::Wait() {
    if (child_.pid <= 0 || child_.reaped) return status_;
    int waitStatus = 0;
    pid_t ended;
    do {
        ended = waitpid(child_.pid, &waitStatus, 0);
    } while (ended < 0 && errno == EINTR);
    // Same lost-status case as in HasEnded.
    if (ended < 0) {
        child_.reaped = true;
        status_.kind = ExitStatus::Kind::Exited;
        status_.code = -1;
        return status_;
    }
    Finish(waitStatus);
    return status_;
}

std::string ProgramFolder() {
    std::string name(256, '\0');
    for (;;) {
        // readlink neither terminates the text nor reports truncation; a length equal to the
        // buffer size may be cut off.
        const ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
        if (length < 0) {
            throw SondrelError(messages::ProgramFolderUnknown(std::strerror(errno)));
        }
        if (static_cast<std::size_t>(length) < name.size()) {
            name.resize(static_cast<std::size_t>(length));
            return FolderOf(name);
        }
        // Doubles the buffer and reads again: 256, then 512, and so on.
        name.resize(name.size() * 2);
    }
}

std::string TranscoderPath(const std::string& programFolder) {
    return programFolder + kTranscoderFileName;
}

ChildProcess StartTranscoder(const std::string& programFolder, const std::vector<std::string>& arguments,
                             const ChildStartOptions& options) {
    return StartChildProgram(TranscoderPath(programFolder), arguments, options);
}

ChildProcess StartChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                               const ChildStartOptions& options) {
    ChildProcess process;
    auto notStarted = [&](int error) {
        process.status_.kind = ExitStatus::Kind::NotStarted;
        process.status_.code = error;
        process.status_.detail = path + ": " + std::strerror(error);
        // Returns the partly set-up process with a NotStarted status instead of throwing.
        return std::move(process);
    };

    std::vector<char*> argv;
    // Two extra slots: the program's own name in front and the closing null pointer.
    argv.reserve(arguments.size() + 2);
    // posix_spawn takes char* const[]; the pointers stay valid while path and arguments live.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child's end of the progress pipe; ours would keep the pipe open
    // once the child holds it.
    FileDescriptor progressWriter;
    if (options.captureProgress) {
        int progressPipe[2] = {-1, -1};
        // O_CLOEXEC keeps both ends out of the child except through the dup2 below, whose copy is
        // not close-on-exec.
        if (pipe2(progressPipe, O_CLOEXEC) != 0) return notStarted(errno);
        process.progressDescriptor_.Reset(progressPipe[0]);
        progressWriter.Reset(progressPipe[1]);
        // Our end never blocks: the event loop reads what is there.
        fcntl(progressPipe[0], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(actions.get(), progressPipe[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.captureErrors) {
        // The anonymous file is held open by us, so its contents survive the child's end for
        // ReadCapturedErrors.
        process.errorsDescriptor_.Reset(memfd_create("child-stderr", MFD_CLOEXEC));
        if (!process.errorsDescriptor_.IsOpen()) return notStarted(errno);
        posix_spawn_file_actions_adddup2(actions.get(), process.errorsDescriptor_.Get(), STDERR_FILENO);
    }
    // Last, from a copy of its own: the actions above may have given the
    // child another file under the number it has with us.
    FileDescriptor handedOutput;
    if (options.outputDescriptor >= 0) {
        // The copy gets a number of at least 10, clear of descriptors 0 to 3 that the child's
        // actions set.
        handedOutput.Reset(fcntl(options.outputDescriptor, F_DUPFD_CLOEXEC, 10));
        if (!handedOutput.IsOpen()) return notStarted(errno);
        posix_spawn_file_actions_adddup2(actions.get(), handedOutput.Get(), 3);
    }

    // The child starts with default signal handling and nothing blocked,
    // whatever the window's toolkit did to ours. Only a stop signal that we
    // were started ignoring (nohup, a job in the background of a script)
    // stays ignored: it is meant to reach neither us nor our children.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    for (int signalNumber : {SIGINT, SIGTERM}) {
        // SignalIgnored decides whether each stop signal is reset to default or stays ignored.
        if (!SignalIgnored(signalNumber)) sigaddset(&defaults, signalNumber);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    // Without these flags the default set and mask above would not be applied.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    // Closes our write end on success and failure alike, so the pipe reaches end of file once the
    // child exits.
    progressWriter.Reset();
    if (error != 0) return notStarted(error);
    process.child_.pid = pid;
    // Holds -1 when no pidfd could be opened.
    process.endedDescriptor_.Reset(OpenProcessDescriptor(pid));
    return process;
}

std::optional<std::string> TranscodeFailure(const ExitStatus& status, const std::string& chosenName,
                                            const std::string& shownName) {
    switch (status.kind) {
    case ExitStatus::Kind::NotStarted: return messages::TranscoderNotStarted(status.detail);
    // A status still Running means no wait has seen the end.
    case ExitStatus::Kind::Running: return std::string(messages::kTranscoderRunning);
    case ExitStatus::Kind::Signalled: return messages::TranscoderCrashed(status.code, status.detail);
    case ExitStatus::Kind::Exited:
        if (status.code != 0) return messages::TranscoderFailed(status.code, status.detail);
        // Exit code 0 falls through to checking the output itself.
        break;
    }
    // What went into a stream cannot be looked at again.
    if (IsStreamOutput(chosenName)) return std::nullopt;
    struct stat output {};
    // A failed stat, a non-regular file such as a directory, or a zero size all count as nothing
    // written.
    if (stat(chosenName.c_str(), &output) != 0 || !S_ISREG(output.st_mode) || output.st_size == 0) {
        // The shown name is preferred when one was given.
        return messages::TranscoderWroteNothing(shownName.empty() ? chosenName : shownName);
    }
    return std::nullopt;
}
