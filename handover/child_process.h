// A child process: besweet.exe started from the program's own folder, or a
// job of the converter's batch, and the wait for it. The child gets an
// argument vector: no shell, no re-split string, no length limit of our
// own, so any file name reaches it intact.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/file_descriptor.h"

// How a child's process ended, or that it never began.
struct ExitStatus {
    enum class Kind { Running, Exited, Signalled, NotStarted };
    Kind kind = Kind::Running;
    // Exited: the exit code. Signalled: the signal number. NotStarted: errno.
    int code = 0;
    // NotStarted: "<path>: <reason>". Otherwise the line of the transcoder's
    // stderr that says what went wrong (the last one that begins with
    // "besweet.exe: ", or else its last non-empty line), when that was
    // captured; else empty.
    std::string detail;
};

struct ChildStartOptions {
    // The transcoder's stderr goes into an anonymous file instead of ours;
    // its last line ends up in ExitStatus::detail, the whole text in
    // ChildProcess::CapturedErrors().
    bool captureErrors = true;
    // Where its stdout (progress) goes: nowhere, or into a pipe that
    // ChildProcess::ReadProgress() reads (which keeps its other lines in
    // OutputLines()).
    bool captureProgress = false;
    // A descriptor of ours that the child gets as its descriptor 3
    // (kInheritedOutputName): where besweet.exe writes an output that is
    // our standard output. -1: none.
    int outputDescriptor = -1;
};

// The output name that has besweet.exe write into its descriptor 3.
inline constexpr const char* kInheritedOutputName = "/dev/fd/3";

class ChildProcess;

// Starts `programFolder`/besweet.exe with `arguments` (the program's own
// name is put in front of them) with posix_spawn, in the program's own
// environment and current folder, stdin from /dev/null. Never throws for a
// transcoder that cannot be started: the result then has Started() false and
// a NotStarted status naming the path and the reason.
ChildProcess StartTranscoder(const std::string& programFolder, const std::vector<std::string>& arguments,
                             const ChildStartOptions& options = {});

// Starts the program `path` in the same way: the converter runs each job of
// a batch as a child converter of its own through it. `path` stands in
// front of the arguments as the child's own name.
ChildProcess StartChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                               const ChildStartOptions& options = {});

// A started (or failed-to-start) child process. Move-only. Destroyed, it
// waits for a process that is still running, so none is left behind
// unreaped, and then closes every descriptor it holds.
class ChildProcess {
public:
    // False when posix_spawn refused (Status() then says NotStarted).
    bool Started() const { return child_.pid > 0; }
    pid_t Pid() const { return child_.pid; }

    // A descriptor (a pidfd) that becomes readable once the process has
    // ended: for an event loop to watch, e.g. with a QSocketNotifier of type
    // Read, then call HasEnded(). -1 when the process did not start or the
    // kernel offers no pidfd (then poll HasEnded() instead). Stays owned by
    // this object and open until it is destroyed.
    int EndedDescriptor() const { return endedDescriptor_.Get(); }

    // With captureProgress: a descriptor that becomes readable when the
    // transcoder reports progress (for an event loop), and the last
    // percentage it reported ("Progress: N%" lines), -1 before the first.
    // ReadProgress never blocks.
    int ProgressDescriptor() const { return progressDescriptor_.Get(); }
    int ReadProgress();

    // With captureProgress: every complete line of its stdout that is no
    // "Progress: N%" report, in order (at most the last 1000), as far as
    // ReadProgress has read them; all of them once the process has ended.
    const std::vector<std::string>& OutputLines() const { return outputLines_; }

    // Asks a running transcoder to stop (SIGTERM: it removes its own
    // unfinished output) and waits until it has ended.
    void Terminate();

    // Non-blocking: true once the process has ended (it is then reaped and
    // Status() is final); also true when it never started.
    bool HasEnded();

    // Blocks until the process has ended; returns its final status.
    const ExitStatus& Wait();

    // Running until HasEnded() or Wait() has seen the end.
    const ExitStatus& Status() const { return status_; }

    // Everything the transcoder wrote to stderr (at most its last 64 KiB),
    // once it has ended and when captureErrors was on.
    const std::string& CapturedErrors() const { return capturedErrors_; }

private:
    friend ChildProcess StartChildProgram(const std::string&, const std::vector<std::string>&,
                                          const ChildStartOptions&);
    // The process itself; waited for when it goes unless it was reaped.
    struct Child {
        Child() = default;
        Child(Child&& other) noexcept : pid(std::exchange(other.pid, -1)), reaped(std::exchange(other.reaped, false)) {}
        Child& operator=(Child&& other) noexcept;
        ~Child() { Reap(); }
        void Reap() noexcept;

        pid_t pid = -1;
        bool reaped = false;
    };

    void Finish(int waitStatus);

    FileDescriptor endedDescriptor_;
    FileDescriptor errorsDescriptor_;
    FileDescriptor progressDescriptor_;
    int lastProgress_ = -1;
    std::string progressLine_;
    std::vector<std::string> outputLines_;
    ExitStatus status_;
    std::string capturedErrors_;
    // Last, so that it goes first: the process is waited for before the
    // descriptors that it may still write to are closed.
    Child child_;
};

// The program's own folder, from /proc/self/exe (not the current folder),
// ending in "/". Throws SondrelError when the kernel will not say.
std::string ProgramFolder();

// `programFolder` followed by "besweet.exe".
std::string TranscoderPath(const std::string& programFolder);

// Judges an ended transcoder: nothing when it exited with 0 and left a
// non-empty `chosenName` (or wrote into a stream, see IsStreamOutput); otherwise our message for the user: could not be
// started, failed with an exit status, crashed with a signal, or wrote
// nothing (with the transcoder's last stderr line where there is one).
// `shownName`, when given, is the name the message gives the output, which
// the transcoder wrote under another one.
std::optional<std::string> TranscodeFailure(const ExitStatus& status, const std::string& chosenName,
                                            const std::string& shownName = {});
