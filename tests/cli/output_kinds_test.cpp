// Outputs by the kind of file their name reaches: devices, named pipes and
// sockets written in place, standard output, symlinks followed to their
// final target. Every node is a private one in the test's folder, so that
// nothing under /dev is ever written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "cli_support.h"
#include "decoded_audio.h"

namespace {

// Everything a named pipe carries until its writer closes it, read on a
// thread of its own (opening it waits for the writer).
std::future<std::string> ReadPipe(const std::string& fifoName, std::size_t mostBytes = std::string::npos) {
    // The open runs on its own thread because it blocks until a writer opens the pipe. Reading
    // stops at end of file, on an error, or after mostBytes. If the open fails, read on −1 fails
    // and an empty string comes back.
    return std::async(std::launch::async, [fifoName, mostBytes] {
        const int descriptor = open(fifoName.c_str(), O_RDONLY | O_CLOEXEC);
        std::string content;
        char block[65536];
        while (content.size() < mostBytes) {
            // Taking the smaller of the block size and the bytes still wanted means the pipe is
            // never read past mostBytes.
            const ssize_t got = read(descriptor, block, std::min(sizeof block, mostBytes - content.size()));
            if (got <= 0) break;
            content.append(block, static_cast<std::size_t>(got));
        }
        // Closing after mostBytes takes the reader away while the writer may still be writing.
        close(descriptor);
        return content;
    });
}

// A listening Unix socket and what its first connection sent.
std::future<std::string> ReadSocket(const std::string& socketName) {
    // Binding and listening happen on the calling thread before this returns, so the socket exists
    // before the converter connects. The zeroed address and the size minus one leave sun_path
    // NUL-terminated even for a long name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketName.c_str(), sizeof address.sun_path - 1);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listening, 1), 0);
    // Only accept and the reads run on the thread; it reads until the peer closes its end.
    return std::async(std::launch::async, [listening] {
        const int connection = accept(listening, nullptr, nullptr);
        std::string content;
        char block[65536];
        ssize_t got = 0;
        while ((got = read(connection, block, sizeof block)) > 0) content.append(block, static_cast<std::size_t>(got));
        close(connection);
        close(listening);
        return content;
    });
}

struct stat StatusOf(const std::string& name) {
    struct stat info {};
    // lstat does not follow links, so a symlink is reported as a link rather than as its target.
    EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
    return info;
}

// A character device node of the kernel's memory devices (1, minor).
void MakeDevice(const std::string& name, unsigned minor) {
    // A fatal assertion here returns only from this helper, so the calling test goes on with a
    // missing node.
    ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << std::strerror(errno);
}

// A WAV input of `seconds` and what the converter writes for it into a file.
struct Reference {
    std::string input;
    std::string wav;  // the bytes of the WAV output
};

// The reference bytes come from a regular file converted from 44.1 kHz to 48 kHz. Every stream
// output below uses the same options and must match them byte for byte.
Reference MakeReference(const TempFolder& folder, double seconds = 1.0) {
    Reference reference{folder / "in.wav", {}};
    WriteWave(reference.input, 44100, Tone(static_cast<std::size_t>(seconds * 44100), 12000, -9000));
    const RunResult run = Convert({reference.input, folder / "reference.wav", "-s", "48000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    reference.wav = ReadFile(folder / "reference.wav");
    return reference;
}

bool HasFfmpeg() {
    // `command -v` exits 0 only when ffmpeg is found on PATH.
    return RunProgram("/bin/sh", {"-c", "command -v ffmpeg"}).exitCode == 0;
}

// A word for the shell, quoted.
std::string Quoted(const std::string& word) {
    // Each quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TEST(CliOutputKinds, DevicesAreWrittenInPlaceAndStayDevices) {
    TempFolder folder;
    const Reference reference = MakeReference(folder);
    MakeDevice(folder / "null", 3);
    MakeDevice(folder / "full", 7);

    struct Case {
        const char* name;
        std::string output;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {"a null device node", folder / "null", 0, ""},
        {"a full device node: the disk is full", folder / "full", 1,
         "sondrel-convert: '" + folder / "full" + "': Disk full\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inode and device number are taken before the run so the test can tell whether the
        // node was written in place or replaced.
        const struct stat before = StatusOf(c.output);
        const RunResult run = Convert({reference.input, c.output, "-s", "48000"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err, c.err);
        const struct stat after = StatusOf(c.output);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        // An unchanged inode and rdev on a node that is still a character device show the
        // converter wrote into the node itself.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    // No dot-named file is left in the folder, so no temporary file stands beside the output.
    EXPECT_EQ(NamesStartingWith(folder.Path(), "."), std::vector<std::string>{}) << "no temporary file";
}

TEST(CliOutputKinds, PipesAndSocketsGetTheBytesOfAFile) {
    TempFolder folder;
    // Three seconds at 48 kHz, stereo and 16-bit, is 3 × 48000 × 4 = 576,000 sample bytes. The
    // reader must drain the pipe while the converter writes.
    const Reference reference = MakeReference(folder, 3.0);  // more than a pipe holds

    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    std::future<std::string> fromPipe = ReadPipe(folder / "pipe.wav");
    RunResult run = Convert({reference.input, folder / "pipe.wav", "-s", "48000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files whole.
    EXPECT_TRUE(fromPipe.get() == reference.wav);
    // The pipe must still be a FIFO afterwards, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(StatusOf(folder / "pipe.wav").st_mode));

    // ReadSocket is already listening before Convert starts, so the converter's connection finds
    // it.
    std::future<std::string> fromSocket = ReadSocket(folder / "socket");
    run = Convert({reference.input, folder / "socket", "-s", "48000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fromSocket.get() == reference.wav);
    EXPECT_TRUE(S_ISSOCK(StatusOf(folder / "socket").st_mode));

    // Standard output: the same bytes, the sizes stated up front.
    run = Convert({reference.input, "-", "-s", "48000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == reference.wav);
}

TEST(CliOutputKinds, AReaderThatGoesEndsTheRunWithABrokenPipe) {
    TempFolder folder;
    const Reference reference = MakeReference(folder, 5.0);
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    // The reader takes 100 bytes and closes. Five seconds of audio cannot fit in what the pipe
    // still holds, so a later write finds no reader.
    std::future<std::string> fromPipe = ReadPipe(folder / "pipe.wav", 100);
    const RunResult run = Convert({reference.input, folder / "pipe.wav"});
    EXPECT_EQ(fromPipe.get().size(), 100u);
    // The lost reader fails the run with exit 1 and a message naming the output.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "sondrel-convert: '" + folder / "pipe.wav" + "': Broken pipe: nothing reads this output any more\n");
}

TEST(CliOutputKinds, SymlinksStayLinksAndTheirTargetIsReplaced) {
    TempFolder folder;
    const Reference reference = MakeReference(folder);
    std::filesystem::create_directory(folder / "sub");
    WriteFile(folder / "sub/real.wav", "older audio");
    chmod((folder / "sub/real.wav").c_str(), 0640);

    struct Case {
        const char* name;
        std::string link;
        std::string target;  // as the link states it
        std::string reached;
    };
    const Case cases[] = {
        {"an absolute link to an existing file", folder / "absolute.wav", folder / "sub/real.wav",
         folder / "sub/real.wav"},
        {"a relative link, from another folder", folder / "relative.wav", "sub/real.wav", folder / "sub/real.wav"},
        {"a link to a link", folder / "twice.wav", "relative.wav", folder / "sub/real.wav"},
        {"a link to a file still to be made", folder / "dangling.wav", "sub/new.wav", folder / "sub/new.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites real.wav, because the previous case replaced it with converted audio.
        WriteFile(folder / "sub/real.wav", "older audio");
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
        const RunResult run = Convert({reference.input, c.link, "-s", "48000"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The link itself must survive as a link while the file it reaches gets the reference
        // bytes.
        EXPECT_TRUE(S_ISLNK(StatusOf(c.link).st_mode));
        EXPECT_TRUE(ReadFile(c.reached) == reference.wav);
    }
    // The mode is checked after three replacements of real.wav, so the 0640 set at the start must
    // carry through every one of them.
    EXPECT_EQ(StatusOf(folder / "sub/real.wav").st_mode & 07777, 0640u) << "the replaced file's mode is kept";
    // No dot-named file is left in sub, the folder where the targets are replaced.
    EXPECT_EQ(NamesStartingWith(folder / "sub", "."), std::vector<std::string>{});
}

TEST(CliOutputKinds, EncodedOutputGoesIntoStreamsToo) {
    TempFolder folder;
    const Reference reference = MakeReference(folder);
    const RunResult file = Convert({reference.input, folder / "file.mp3"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    // The MP3 written to a regular file gives the frame count the stream outputs are held against.
    const DecodedAudio fromFile = DecodeMpegAudio(folder.Path("file.mp3"));

    ASSERT_EQ(mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    std::future<std::string> fromPipe = ReadPipe(folder / "pipe.mp3");
    RunResult run = Convert({reference.input, folder / "pipe.mp3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    WriteFile(folder / "from-pipe.mp3", fromPipe.get());

    // "-e mp3" chooses the type of standard output.
    run = Convert({reference.input, "-", "-e", "mp3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    WriteFile(folder / "from-stdout.mp3", run.out);

    for (const char* name : {"from-pipe.mp3", "from-stdout.mp3"}) {
        SCOPED_TRACE(name);
        const DecodedAudio decoded = DecodeMpegAudio(folder.Path(name));
        EXPECT_EQ(decoded.sampleRate, 44100);
        EXPECT_EQ(decoded.channels, 2);
        // Without the Info tag, which a stream cannot go back for, the
        // encoder's delay and padding stay in.
        EXPECT_GE(decoded.Frames(), fromFile.Frames());
        // The allowance over the file's count is 2 × 1152 + 529 + 1152 = 3985 frames.
        EXPECT_LE(decoded.Frames(), fromFile.Frames() + 2 * 1152 + 529 + 1152);
    }
    // No "Brolix" temporary file is left behind after any of the three runs.
    EXPECT_EQ(NamesStartingWith(folder.Path(), "Brolix"), std::vector<std::string>{});
}

TEST(CliOutputKinds, FfmpegReadsWhatThePipesCarry) {
    // The test is skipped, not failed, when ffmpeg is not on PATH.
    if (!HasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    const Reference reference = MakeReference(folder);
    // ffmpeg turns the WAV back into raw s16le. Its output must equal the reference's samples
    // after the 44-byte header.
    const std::string samples = reference.wav.substr(44);
    const std::string converter = Quoted(ConverterPath()) + " " + Quoted(reference.input);
    const std::string ffmpeg = "ffmpeg -v error -f wav -i ";
    const std::string raw = " -f s16le -c:a pcm_s16le -";

    // Standard output into "ffmpeg -i -".
    RunResult run = RunProgram("/bin/sh", {"-c", converter + " - -s 48000 | " + ffmpeg + "-" + raw});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == samples);

    // A named pipe that ffmpeg reads as "pipe:".
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    const std::string pipe = Quoted(folder / "pipe.wav");
    run = RunProgram("/bin/sh",
                     {"-c", converter + " " + pipe + " -s 48000 & " + ffmpeg + "pipe: < " + pipe + raw + "; wait $!"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == samples);
}

}  // namespace
