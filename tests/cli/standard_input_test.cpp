// "-" as INPUT: standard input, converted as the same file would be, with
// no copy of it left behind however the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "cli_support.h"

namespace {

// A word for the shell, quoted.
std::string Quoted(const std::string& word) {
    // Each embedded single quote becomes '\'', which closes the quoted run, adds an escaped quote
    // and reopens it, so any word reaches the shell as one argument; for example it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each case converts in.wav twice, once piped through cat into "-" and once by name. Both runs
// must give the same standard output and identical bytes, and the folder must hold only the three
// expected files.
TEST(CliStandardInput, ConvertsAsTheFileWouldBeAndLeavesNothing) {
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(3 * 44100, 9000, -7000));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool toStdout;
    };
    const Case cases[] = {
        {"one pass", {"-s", "48000"}, false},
        {"normalised: two passes", {"-n", "90"}, false},
        {"a loudness target: several passes", {"-L", "-23", "-f", "25:23.976"}, false},
        {"to standard output as well", {"-n", "80"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool toStdout = c.toStdout;
        std::string options;
        for (const std::string& option : c.options) {
            options += ' ';
            options += Quoted(option);
        }
        // When OUTPUT is "-" too, the shell redirect puts the converter's standard output into
        // piped.wav, so the byte comparison below covers both kinds of case alike.
        const std::string output = toStdout ? "-" : Quoted(folder / "piped.wav");
        const RunResult piped = RunProgram(
            "/bin/sh", {"-c", "cat " + Quoted(folder / "in.wav") + " | " + Quoted(ConverterPath()) + " -q - " + output +
                                  options + (toStdout ? " > " + Quoted(folder / "piped.wav") : "")});
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        std::vector<std::string> arguments = {"-q", folder / "in.wav", folder / "named.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult named = Convert(arguments);
        EXPECT_EQ(named.exitCode, 0) << named.err;
        EXPECT_EQ(piped.out, named.out) << "the same report";
        EXPECT_TRUE(ReadFile(folder / "piped.wav") == ReadFile(folder / "named.wav"));
        // An empty prefix matches every name, so any extra file, such as a leftover copy of
        // standard input, makes the listing differ.
        EXPECT_EQ(NamesStartingWith(folder.Path(), ""), (std::vector<std::string>{"in.wav", "named.wav", "piped.wav"}));
    }
}

TEST(CliStandardInput, FailuresNameStandardInput) {
    TempFolder folder;
    // The nine bytes of 'not audio' are too few for a WAV header. The run must exit with 1, name
    // the input as 'standard input' rather than "-", and create nothing.
    const RunResult run = RunProgram(
        "/bin/sh", {"-c", "printf 'not audio' | " + Quoted(ConverterPath()) + " - " + Quoted(folder / "out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "sondrel-convert: 'standard input': Read beyond end of file\n");
    EXPECT_EQ(NamesStartingWith(folder.Path(), ""), std::vector<std::string>{});
}

TEST(CliStandardInput, AStopWhileWaitingForInputLeavesNothing) {
    TempFolder folder;
    // A FIFO lets the test decide when input arrives and keep it from ever ending, so the
    // converter blocks on it instead of seeing end of file.
    ASSERT_EQ(mkfifo((folder / "feed").c_str(), 0600), 0);
    // exec replaces the shell with the converter, so the SIGINT sent later reaches the converter
    // itself rather than a shell waiting on it.
    BackgroundProgram converter(
        "/bin/sh", {"-c", "exec " + Quoted(ConverterPath()) + " - " + Quoted(folder / "out.wav") + " -n 90 < " +
                              Quoted(folder / "feed")});
    // Half a WAV file, and the writer stays: the converter waits for more.
    const int feed = open((folder / "feed").c_str(), O_WRONLY | O_CLOEXEC);
    // Opening the FIFO for writing blocks until the redirect opens it for reading, so past this
    // point the converter's input is connected.
    ASSERT_GE(feed, 0);
    WriteWave(folder / "in.wav", 44100, Tone(44100, 9000, 9000));
    const std::string input = ReadFile(folder / "in.wav");
    // Only half the bytes go in and the descriptor stays open, so the converter is left mid-file,
    // waiting for more.
    ASSERT_EQ(write(feed, input.data(), input.size() / 2), static_cast<ssize_t>(input.size() / 2));
    // The pause gives the converter time to reach its blocking read; the test relies on this
    // timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    converter.Signal(SIGINT);
    const RunResult run = converter.Wait();
    // The writer is closed only after Wait, so end of file never reaches the converter before the
    // signal does.
    close(feed);
    // 130 is the status expected after SIGINT: 128 plus the signal's number, 2.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    // Neither out.wav nor any copy of the half-read input may remain.
    EXPECT_EQ(NamesStartingWith(folder.Path(), ""), (std::vector<std::string>{"feed", "in.wav"}));
}

}  // namespace
