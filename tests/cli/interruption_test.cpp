// sondrel-convert stopped from outside (Ctrl+C, kill, the end of a session)
// and cut short by a full disk: it ends with its own status, leaves no
// temporary file, and an older output of the same name stays as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "cli_support.h"

namespace {

using Arguments = std::vector<std::string>;

constexpr const char* kOlder = "an older output that must survive";

// A stated 512 MiB of silence (about 50 minutes), in a sparse file:
// converting it takes over a second, far longer than a test waits before it
// sends its signal, even on a busy machine.
constexpr std::uint32_t kLongInputBytes = 1u << 29;

// A stopped run ends at once; one that goes on is a fault, found sooner.
constexpr double kStopSeconds = 20.0;

// A transcoder that takes its time: it notes its process number, says it has
// started, and writes its output after five seconds unless it is stopped.
const std::string kSlowTranscoder = std::string(kRecordArguments) +
                                    "echo $$ > \"$here/pid\"\n"
                                    "touch \"$here/started\"\n"
                                    "i=0\n"
                                    "while [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done\n"
                                    "printf replaced > \"$output\"\n";

Arguments Joined(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Nothing of a run is left in the folder: no temporary WAV file of ours,
// no half-written output of the engine or of the transcoder.
void ExpectNoTemporaryFile(const TempFolder& folder) {
    EXPECT_EQ(NamesStartingWith(folder.Path(), "Brolix"), std::vector<std::string>{});
    EXPECT_EQ(NamesStartingWith(folder.Path(), ".sondrel-"), std::vector<std::string>{});
    EXPECT_EQ(NamesStartingWith(folder.Path(), ".besweet-"), std::vector<std::string>{});
}

TEST(CliInterruption, StopSignalsEndTheRunCleanly) {
    enum class Stage { WritingWav, WritingTemporaryFile, Transcoding };
    struct Case {
        const char* name;
        Stage stage;
        int signalNumber;
    };
    const Case cases[] = {
        {"Ctrl+C while writing a WAV file", Stage::WritingWav, SIGINT},
        {"SIGTERM while writing a WAV file", Stage::WritingWav, SIGTERM},
        {"hang-up while writing a WAV file", Stage::WritingWav, SIGHUP},
        {"Ctrl+C while writing Brolix.Tmp", Stage::WritingTemporaryFile, SIGINT},
        {"SIGTERM while writing Brolix.Tmp", Stage::WritingTemporaryFile, SIGTERM},
        {"hang-up while writing Brolix.Tmp", Stage::WritingTemporaryFile, SIGHUP},
        {"Ctrl+C while transcoding", Stage::Transcoding, SIGINT},
        {"SIGTERM while transcoding", Stage::Transcoding, SIGTERM},
        {"hang-up while transcoding", Stage::Transcoding, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, kSlowTranscoder);
        const std::string converter = CopyConverterInto(folder);
        const std::string output = folder / (c.stage == Stage::WritingWav ? "out.wav" : "out.mp3");
        WriteFile(output, kOlder);
        std::function<bool()> stageReached;
        if (c.stage == Stage::Transcoding) {
            WriteWave(folder / "in.wav", 44100, Tone(1000, 5000, 5000));
            stageReached = [&] { return Exists(folder / "started"); };
        } else {
            WriteSilentWave(folder / "in.wav", 44100, kLongInputBytes);
            // Well into the write: more than a block of output is there.
            stageReached = [&] {
                const std::vector<std::string> temporary = NamesStartingWith(folder.Path(), ".sondrel-");
                const std::string name = c.stage == Stage::WritingWav
                                             ? (temporary.empty() ? std::string{} : folder / temporary[0])
                                             : folder / "Brolix.Tmp";
                return !name.empty() && FileSize(name) > (1u << 20);
            };
        }

        BackgroundProgram run(converter, {folder / "in.wav", output, "-a", "90", "-s", "48000"});
        ASSERT_TRUE(WaitUntil(stageReached));
        run.Signal(c.signalNumber);
        const RunResult result = run.Wait(kStopSeconds);

        EXPECT_EQ(result.exitCode, 128 + c.signalNumber);
        EXPECT_EQ(result.err, "sondrel-convert: Cancelled by " +
                                  std::string(c.signalNumber == SIGINT    ? "SIGINT"
                                              : c.signalNumber == SIGTERM ? "SIGTERM"
                                                                          : "SIGHUP") +
                                  "\n");
        ExpectNoTemporaryFile(folder);
        EXPECT_EQ(ReadFile(output), kOlder);
        if (c.stage == Stage::Transcoding) {
            const pid_t transcoder = std::stoi(ReadFile(folder / "pid"));
            EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(transcoder); }, 5.0)) << "the transcoder goes on";
        } else {
            EXPECT_FALSE(Exists(folder / "started")) << "no transcoder after a stop";
        }
    }
}

// The real transcoder removes its own unfinished output when the converter
// stops it, and the older file stays.
TEST(CliInterruption, RealTranscoderStoppedLeavesTheOlderOutput) {
    const std::string transcoder = std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe";
    if (!Exists(transcoder)) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    WriteSilentWave(folder / "in.wav", 44100, kLongInputBytes);
    WriteFile(folder / "out.mp3", kOlder);

    // No change asked for: the transcoder reads the long input itself.
    BackgroundProgram run(ConverterPath(), {folder / "in.wav", folder / "out.mp3"});
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> encoding = NamesStartingWith(folder.Path(), ".besweet-");
        return !encoding.empty() && FileSize(folder / encoding[0]) > 0;
    }));
    run.Signal(SIGTERM);
    const RunResult result = run.Wait(kStopSeconds);
    EXPECT_EQ(result.exitCode, 143);
    EXPECT_EQ(result.err, "sondrel-convert: Cancelled by SIGTERM\n");
    ExpectNoTemporaryFile(folder);
    EXPECT_EQ(ReadFile(folder / "out.mp3"), kOlder);
}

// Started as nohup starts it, the converter goes on through a hang-up.
TEST(CliInterruption, IgnoredHangUpStaysIgnored) {
    TempFolder folder;
    WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                    "touch \"$here/started\"\n"
                                    "while [ ! -e \"$here/go\" ]; do sleep 0.01; done\n"
                                    "printf encoded > \"$output\"\n");
    const std::string converter = CopyConverterInto(folder);
    WriteWave(folder / "in.wav", 44100, Tone(1000, 5000, 5000));
    StartOptions options;
    options.ignoreHangUp = true;
    BackgroundProgram run(converter, {folder / "in.wav", folder / "out.mp3", "-a", "90"}, options);
    ASSERT_TRUE(WaitUntil([&] { return Exists(folder / "started"); }));
    run.Signal(SIGHUP);
    WriteFile(folder / "go", "");
    const RunResult result = run.Wait(kStopSeconds);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(folder / "out.mp3"), "encoded");
    ExpectNoTemporaryFile(folder);
}

// --- A full disk ----------------------------------------------------------

struct DiskFullCase {
    const char* name;
    const char* output;
    Arguments options;
    const char* failingFile;  // the file the message names, in the output's folder
};

// A file-size limit makes the disk full for this run alone: the converter
// and the transcoder it starts cannot write more than 64 KiB into any file.
TEST(CliDiskFull, FileSizeLimitFailsCleanly) {
    const DiskFullCase cases[] = {
        {"WAV output", "out.wav", {"-a", "90"}, "out.wav"},
        {"the temporary file of an MP3 output", "out.mp3", {"-a", "90"}, "Brolix.Tmp"},
    };
    for (const DiskFullCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 44100, Tone(44100, 5000, 5000));
        WriteFile(folder / c.output, kOlder);
        StartOptions options;
        options.fileSizeLimit = 64 * 1024;
        const RunResult result =
            BackgroundProgram(converter, Joined({folder / "in.wav", folder / c.output}, c.options), options).Wait();

        EXPECT_EQ(result.exitCode, 1);
        // The limit is "File too large" (EFBIG), not a full disk.
        EXPECT_EQ(result.err, "sondrel-convert: '" + (folder / c.failingFile) + "': I/O error 27\n");
        EXPECT_EQ(ReadFile(folder / c.output), kOlder);
        EXPECT_FALSE(Exists(folder / "started"));
        ExpectNoTemporaryFile(folder);
    }
}

TEST(CliDiskFull, TranscoderOverTheLimitFailsCleanly) {
    const std::string transcoder = std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe";
    if (!Exists(transcoder)) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(10 * 44100, 16000, 16000, 440.0 / 44100.0));
    WriteFile(folder / "out.mp3", kOlder);
    StartOptions options;
    options.fileSizeLimit = 64 * 1024;  // ten seconds at 224 kbps are some 280 KB
    const RunResult result =
        BackgroundProgram(ConverterPath(), {folder / "in.wav", folder / "out.mp3"}, options).Wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "sondrel-convert: The transcoder failed (exit status 1): besweet.exe: cannot write output '" +
                              (folder / "out.mp3") + "': I/O error 27\n");
    EXPECT_EQ(ReadFile(folder / "out.mp3"), kOlder);
    ExpectNoTemporaryFile(folder);
}

// A small tmpfs of the test's own, in a mount namespace of its own: a disk
// that really is full. Needs the right to mount; skipped without it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder) {
        mkdir(folder.c_str(), 0755);
        if (unshare(CLONE_NEWNS) != 0) return;
        // Nothing mounted here is seen outside this process and its children.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        mounted_ = mount("sondrel-test", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(CliDiskFull, FullTmpfsFailsCleanly) {
    const bool realTranscoder = Exists(std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe");
    const DiskFullCase cases[] = {
        {"WAV output", "out.wav", {"-a", "90"}, "out.wav"},
        {"the temporary file of an MP3 output", "out.mp3", {"-a", "90"}, "Brolix.Tmp"},
        {"the transcoder's output", "out.mp3", {}, nullptr},
    };
    for (const DiskFullCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failingFile == nullptr && !realTranscoder) continue;
        TempFolder folder;
        const std::string disk = folder / "disk";
        SmallDisk small(disk);
        if (!small.Mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
        WriteWave(folder / "in.wav", 44100, Tone(30 * 44100, 16000, 16000, 440.0 / 44100.0));
        const std::string output = disk + "/" + c.output;
        WriteFile(output, kOlder);

        const RunResult result = Convert(Joined({folder / "in.wav", output}, c.options));
        EXPECT_EQ(result.exitCode, 1);
        if (c.failingFile != nullptr) {
            EXPECT_EQ(result.err, "sondrel-convert: '" + disk + "/" + c.failingFile + "': Disk full\n");
        } else {
            EXPECT_EQ(result.err,
                      "sondrel-convert: The transcoder failed (exit status 1): besweet.exe: cannot "
                      "write output '" +
                          output + "': Disk full\n");
        }
        EXPECT_EQ(ReadFile(output), kOlder);
        EXPECT_EQ(NamesStartingWith(disk, ""), std::vector<std::string>{c.output}) << "nothing else left";
    }
}

}  // namespace
