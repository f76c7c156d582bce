// Starting the transcoder and judging its end, with fake transcoders written
// as shell scripts into a test folder.
#include "child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fake_transcoder.h"
#include "temp_folder.h"
#include "transcode_plan.h"

namespace {

using Arguments = std::vector<std::string>;

// Records every argument, then writes the file that follows "-output".
const std::string kRecordingTranscoder = std::string(kRecordArguments) +
                                         "echo progress 100%\n"
                                         "printf encoded > \"$output\"\n";

// The output name holds an apostrophe, double quotes, a dollar sign, backticks and a backslash,
// and the input name a blank. The recorded arguments must equal the vector exactly, each as one
// word with nothing expanded.
TEST(HandoverProcess, ArgumentsArriveIntact) {
    TempFolder folder;
    WriteFakeTranscoder(folder, kRecordingTranscoder);
    const std::string output = folder / "it's a \"new\" song $HOME `x` \\.mp3";
    ConversionSettings settings;
    settings.modifyFrame = true;
    const TranscodePlan plan = PlanOutput(output, ReadBitrate("112"), settings, folder / "in put.wav");
    const Arguments arguments = TranscoderArguments(plan, output);

    // StartTranscoder gets the folder, and the fake script written there by WriteFakeTranscoder is
    // what it runs with these arguments.
    ChildProcess process = StartTranscoder(folder.Path(), arguments);
    ASSERT_TRUE(process.Started());
    const ExitStatus& status = process.Wait();
    EXPECT_EQ(status.kind, ExitStatus::Kind::Exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(RecordedArguments(folder), arguments);
    EXPECT_EQ(ReadFile(output), "encoded");
    // No failure means the process exited with status 0 and the output file holds data.
    EXPECT_EQ(TranscodeFailure(status, output), std::nullopt);
    EXPECT_TRUE(process.HasEnded());
}

TEST(HandoverProcess, FailuresAreReportedInOurWords) {
    struct Case {
        const char* name;
        const char* body;
        ExitStatus::Kind kind;
        int code;
        const char* detail;
        const char* message;  // the whole report, the output named "/o/x.mp3"
    };
    // No line here names the transcoder, so the detail is the last line on standard error:
    // 'starting' gives way to the message. With no detail, the report ends after the parenthesis.
    const Case cases[] = {
        {"exit status 3 with a message", "echo starting >&2\necho 'bitrate 7 not allowed' >&2\nexit 3\n",
         ExitStatus::Kind::Exited, 3, "bitrate 7 not allowed",
         "The transcoder failed (exit status 3): bitrate 7 not allowed"},
        {"exit status 1 without a message", "exit 1\n", ExitStatus::Kind::Exited, 1, "",
         "The transcoder failed (exit status 1)"},
        {"crash", "echo 'about to fail' >&2\nkill -SEGV $$\n", ExitStatus::Kind::Signalled, SIGSEGV, "about to fail",
         "The transcoder crashed (signal 11, Segmentation fault): about to fail"},
        {"success that writes nothing", "echo done\nexit 0\n", ExitStatus::Kind::Exited, 0, "",
         "The transcoder wrote nothing to /o/x.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, c.body);
        ChildProcess process = StartTranscoder(folder.Path(), {"-core("});
        ASSERT_TRUE(process.Started());
        const ExitStatus status = process.Wait();
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.detail, c.detail);
        // The last case exits 0 yet fails, because /o/x.mp3 is never written: success is judged by
        // the output file as well as the status.
        EXPECT_EQ(TranscodeFailure(status, "/o/x.mp3"), std::string(c.message));
    }
}

TEST(HandoverProcess, EmptyOutputCountsAsNothingWritten) {
    TempFolder folder;
    WriteFile(folder / "x.mp3", "");
    // Only the kind is set: the report for a clean exit depends on the output file, here present
    // but empty.
    ExitStatus success;
    success.kind = ExitStatus::Kind::Exited;
    EXPECT_EQ(TranscodeFailure(success, folder / "x.mp3"), "The transcoder wrote nothing to " + (folder / "x.mp3"));
}

TEST(HandoverProcess, CapturedErrorsKeepEveryLine) {
    TempFolder folder;
    WriteFakeTranscoder(folder, "echo one >&2\necho two >&2\nexit 2\n");
    ChildProcess process = StartTranscoder(folder.Path(), {});
    process.Wait();
    // The captured text keeps every line with its newline, while the detail holds only the last
    // line.
    EXPECT_EQ(process.CapturedErrors(), "one\ntwo\n");
    EXPECT_EQ(process.Status().detail, "two");
}

TEST(HandoverProcess, CouldNotStart) {
    struct Case {
        const char* name;
        bool create;
        mode_t mode;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", false, 0, "No such file or directory"},
        {"not executable", true, 0644, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.create) {
            WriteFile(folder / "besweet.exe", "#!/bin/sh\nexit 0\n");
            // Mode 0644 has no execute bit, so the start itself fails with Permission denied
            // rather than the script exiting.
            chmod((folder / "besweet.exe").c_str(), c.mode);
        }
        ChildProcess process = StartTranscoder(folder.Path(), {"-core("});
        EXPECT_FALSE(process.Started());
        // A process that never started counts as ended and has no descriptor to watch, which is
        // -1.
        EXPECT_TRUE(process.HasEnded());
        EXPECT_EQ(process.EndedDescriptor(), -1);
        // Wait returns at once with NotStarted, and the report names the full program path and the
        // system's reason.
        const ExitStatus& status = process.Wait();
        EXPECT_EQ(status.kind, ExitStatus::Kind::NotStarted);
        EXPECT_EQ(TranscodeFailure(status, "/o/x.mp3"),
                  "The transcoder could not be started: " + (folder / "besweet.exe") + ": " + c.reason);
    }
}

// The window waits on an event loop: the descriptor turns readable when the
// process ends, and not before.
TEST(HandoverProcess, EndedDescriptorWakesAnEventLoop) {
    TempFolder folder;
    // The script loops until a file named go appears beside it, so the test decides when the
    // process ends.
    WriteFakeTranscoder(folder,
                        "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.01; done\n"
                        "printf x > \"$(dirname \"$0\")/out.mp3\"\n");
    ChildProcess process = StartTranscoder(folder.Path(), {});
    ASSERT_TRUE(process.Started());
    ASSERT_GE(process.EndedDescriptor(), 0);

    pollfd watch{process.EndedDescriptor(), POLLIN, 0};
    // A timeout of 0 makes poll only look: 0 ready descriptors means no end is signalled while the
    // script waits.
    EXPECT_EQ(poll(&watch, 1, 0), 0);
    EXPECT_FALSE(process.HasEnded());
    EXPECT_EQ(process.Status().kind, ExitStatus::Kind::Running);

    WriteFile(folder / "go", "");
    // Writing go lets the script finish; the 10 second timeout keeps a hung process from stalling
    // the test.
    ASSERT_EQ(poll(&watch, 1, 10000), 1);
    EXPECT_TRUE(watch.revents & POLLIN);
    // No Wait is called: once the descriptor is readable, HasEnded and Status already give the
    // exit.
    EXPECT_TRUE(process.HasEnded());
    EXPECT_EQ(process.Status().kind, ExitStatus::Kind::Exited);
    EXPECT_EQ(TranscodeFailure(process.Status(), folder / "out.mp3"), std::nullopt);
}

TEST(HandoverProcess, MovedHandleKeepsTheProcess) {
    TempFolder folder;
    WriteFakeTranscoder(folder, "exit 4\n");
    ChildProcess first = StartTranscoder(folder.Path(), {});
    ChildProcess second = std::move(first);
    // After the move the first handle reports not started, and only the second can wait for the
    // exit status 4.
    EXPECT_FALSE(first.Started());
    EXPECT_EQ(second.Wait().code, 4);
}

TEST(HandoverProcess, ProgramFolderIsThisProgramsOwn) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    // The test binary is handover_tests, so its own folder must hold it; the transcoder is
    // expected beside it as besweet.exe.
    EXPECT_TRUE(Exists(folder + "handover_tests"));
    EXPECT_EQ(TranscoderPath(folder), folder + "besweet.exe");
}

}  // namespace

namespace {

TEST(HandoverProcess, FailureLineIsTheOneThatNamesTheTranscoder) {
    TempFolder folder;
    WriteFakeTranscoder(folder,
                        "echo 'besweet.exe: bitrate \"x\" is not a whole number of kbps' >&2\n"
                        "echo 'usage: besweet.exe -core( ... )' >&2\n"
                        "echo '  -ac3enc( -b <kbps> ) AC3' >&2\nexit 2\n");
    ChildProcess process = StartTranscoder(folder.Path(), {});
    // The detail is the line naming besweet.exe, not the last line, which here is a usage line.
    EXPECT_EQ(process.Wait().detail, "besweet.exe: bitrate \"x\" is not a whole number of kbps");
}

TEST(HandoverProcess, ProgressLinesReachTheCaller) {
    TempFolder folder;
    // Waits for the go file so the test sees the first report before the rest.
    WriteFakeTranscoder(folder,
                        "echo 'Encoding it'\necho 'Progress: 1%'\n"
                        "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
                        "echo 'Progress: 57%'\nprintf 'Progress: 10'\n");
    ChildStartOptions options;
    options.captureProgress = true;
    ChildProcess process = StartTranscoder(folder.Path(), {}, options);
    ASSERT_GE(process.ProgressDescriptor(), 0);
    pollfd ready{process.ProgressDescriptor(), POLLIN, 0};
    int seen = -1;
    // Up to 500 polls of 10 ms each bound the wait near 5 seconds; the loop stops as soon as 1%
    // has been read.
    for (int tries = 0; tries < 500 && seen < 1; ++tries) {
        poll(&ready, 1, 10);
        seen = process.ReadProgress();
    }
    EXPECT_EQ(seen, 1);
    // The script's $0 is its own path, so the go file it waits for is besweet.exe.go.
    WriteFile(folder / "besweet.exe.go", "");
    process.Wait();
    // 'Progress: 10' has no newline, so 57 stays the latest report after the process ends.
    EXPECT_EQ(process.ReadProgress(), 57) << "a line cut short is no report";
}

// The lines that are no progress report are kept for the caller, every one
// of them once the process has ended, without a further read.
TEST(HandoverProcess, OtherOutputLinesAreKept) {
    TempFolder folder;
    WriteFakeTranscoder(folder,
                        "echo 'Encoding it'\necho 'Progress: 50%'\necho 'Decoded loudness: -23.00 LUFS'\n"
                        "echo 'Progress: 100%'\necho 'Done.'\nprintf 'cut sh'\n");
    ChildStartOptions options;
    options.captureProgress = true;
    ChildProcess process = StartTranscoder(folder.Path(), {}, options);
    process.Wait();
    // Progress lines are left out, and so is 'cut sh', a last line with no newline.
    EXPECT_EQ(process.OutputLines(), (Arguments{"Encoding it", "Decoded loudness: -23.00 LUFS", "Done."}));
    // 100 is the last complete progress line, read after the process ended.
    EXPECT_EQ(process.ReadProgress(), 100);
}

// A stop signal ignored by the caller (nohup, a background job of a
// script) stays ignored in the child; any other starts at its default.
TEST(HandoverProcess, IgnoredStopSignalsStayIgnored) {
    TempFolder folder;
    // The script writes its own SigIgn line from /proc, a hexadecimal mask of the signals it
    // ignores.
    WriteFakeTranscoder(folder, "grep SigIgn /proc/$$/status > \"$0.ignored\"\n");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // SIGINT is ignored only around the start and put back at once, so the rest of the test
    // process keeps its handling.
    sigaction(SIGINT, &ignore, &previous);
    ChildProcess process = StartTranscoder(folder.Path(), {});
    sigaction(SIGINT, &previous, nullptr);
    process.Wait();

    const std::string line = ReadFile(folder / "besweet.exe.ignored");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // Seven characters skip 'SigIgn:'; std::stoull skips the blanks after it and reads the mask in
    // base 16.
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    // In the mask, signal n is bit n - 1.
    EXPECT_NE(ignored & (1ull << (SIGINT - 1)), 0u) << "SIGINT ignored";
    EXPECT_EQ(ignored & (1ull << (SIGTERM - 1)), 0u) << "SIGTERM at its default";
}

TEST(HandoverProcess, TerminateStopsARunningTranscoder) {
    TempFolder folder;
    // exec makes sleep replace the shell, so the signal reaches the long-running process itself.
    WriteFakeTranscoder(folder, "exec sleep 30\n");
    ChildProcess process = StartTranscoder(folder.Path(), {});
    process.Terminate();
    // Status is read without Wait, so Terminate leaves the ended status behind: killed by SIGTERM.
    EXPECT_EQ(process.Status().kind, ExitStatus::Kind::Signalled);
    EXPECT_EQ(process.Status().code, SIGTERM);
}

}  // namespace
