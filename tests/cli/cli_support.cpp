/*
 * Builds WAV inputs for the converter's tests and runs programs as child processes, collecting
 * their exit codes and output. The writers build a little-endian RIFF header with the
 * anonymous-namespace byte helpers and hand the bytes to WriteFile, and ReadWave reverses this for
 * the canonical 44-byte layout, checking it with gtest expectations as it goes. BackgroundProgram
 * forks a child whose stdout and stderr go to files in its own TempFolder. Its Wait polls waitpid
 * through WaitUntil before reading those files back, and RunProgram and Convert are a one-shot
 * start followed by Wait. RunOnTerminal instead starts the program with posix_spawn through Spawn,
 * reads stderr from a pseudo-terminal master and reaps with ExitCodeOf.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>

#include "io/audio_input.h"

// Handed to posix_spawn in Spawn, so the spawned program inherits the test's environment.
extern char** environ;

namespace {

// Appends four bytes, least significant first, as RIFF headers need: 0x12345678 becomes 78 56 34
// 12.
void PutU32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// Low byte first; a negative sample cast to uint16 keeps its two's-complement bits, so -2 is
// written FE FF.
void PutU16(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}
std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Walks from the highest byte down, shifting left each time, so bytes 78 56 34 12 read back as
    // 0x12345678; the caller keeps at + 4 within the string.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}
// Reads a little-endian 16-bit value and reinterprets it as signed, so FF FF becomes -1.
std::int16_t GetI16(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                     (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

void WriteWave(const std::string& fileName, std::int32_t sampleRate, const std::vector<Frame>& frames) {
    // Four bytes per frame, two 16-bit channels: 1000 frames give 4000 data bytes.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(frames.size() * 4);
    std::string bytes = "RIFF";
    // The RIFF size counts everything after its own eight bytes: the 36 remaining header bytes
    // plus the samples.
    PutU32(bytes, 36 + dataSize);
    bytes += "WAVEfmt ";
    // A 16-byte fmt chunk: format 1 (PCM), 2 channels, byte rate sampleRate * 4, block align 4, 16
    // bits.
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, 2);
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate));
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate) * 4);
    PutU16(bytes, 4);
    PutU16(bytes, 16);
    bytes += "data";
    PutU32(bytes, dataSize);
    for (const Frame& frame : frames) {
        // Left then right, interleaved; the cast keeps the bit pattern of negative samples.
        PutU16(bytes, static_cast<std::uint16_t>(frame.left));
        PutU16(bytes, static_cast<std::uint16_t>(frame.right));
    }
    WriteFile(fileName, bytes);
}

void WriteChannelTones(const std::string& fileName, std::int32_t sampleRate, std::size_t frames,
                       const std::vector<double>& channelHz, double amplitude, std::uint32_t channelMask) {
    const auto channels = static_cast<std::uint16_t>(channelHz.size());
    const std::uint32_t dataSize = static_cast<std::uint32_t>(frames * channels * 2);
    // A non-zero mask selects the extensible header (tag 0xFFFE), whose fmt chunk grows from 16 to
    // 40 bytes, so the RIFF size base grows from 36 to 60.
    const bool extensible = channelMask != 0;
    std::string bytes = "RIFF";
    PutU32(bytes, (extensible ? 60 : 36) + dataSize);
    bytes += "WAVEfmt ";
    PutU32(bytes, extensible ? 40 : 16);
    PutU16(bytes, extensible ? 0xFFFE : 1);
    PutU16(bytes, channels);
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate));
    PutU32(bytes, static_cast<std::uint32_t>(sampleRate) * channels * 2);
    PutU16(bytes, static_cast<std::uint16_t>(channels * 2));
    PutU16(bytes, 16);
    if (extensible) {
        // Extension: 22 more bytes follow, holding 16 valid bits per sample, the channel mask and
        // then the 16-byte subformat.
        PutU16(bytes, 22);
        PutU16(bytes, 16);
        PutU32(bytes, channelMask);
        // KSDATAFORMAT_SUBTYPE_PCM
        bytes += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    bytes += "data";
    PutU32(bytes, dataSize);
    for (std::size_t i = 0; i < frames; ++i) {
        for (double hz : channelHz) {
            // Sample i of a channel is amplitude * 32767 * sin(2π·hz·i/sampleRate); at 0 Hz every
            // sample is 0, and 1000 Hz at 48000 Hz repeats every 48 frames.
            const double value =
                amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
            PutU16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value))));
        }
    }
    WriteFile(fileName, bytes);
}

std::vector<Frame> Noise(std::size_t count, double rms) {
    // Fixed seed, so every call with the same arguments returns the same frames.
    std::mt19937 generator(20240613);
    std::normal_distribution<double> normal(0.0, rms);
    auto sample = [&] {
        // Each draw is rounded and clamped to ±32767, so a large rms saturates rather than
        // wrapping, and -32768 never appears.
        return static_cast<std::int16_t>(std::clamp(std::lround(normal(generator)), -32767L, 32767L));
    };
    std::vector<Frame> frames(count);
    for (Frame& frame : frames) {
        // Left and right draw alternately from one generator, so the channels differ.
        frame.left = sample();
        frame.right = sample();
    }
    return frames;
}

WaveFile ReadWave(const std::string& fileName) {
    const std::string bytes = ReadFile(fileName);
    WaveFile wave;
    EXPECT_GE(bytes.size(), 44u) << fileName;
    // A file shorter than the canonical header fails the test above and returns an empty WaveFile
    // with rate 0.
    if (bytes.size() < 44) return wave;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // These fixed offsets hold only when the fmt chunk is exactly 16 bytes, which puts "data" at
    // 36 and its size at 40.
    EXPECT_EQ(bytes.substr(36, 4), "data");
    const std::uint32_t dataSize = GetU32(bytes, 40);
    EXPECT_LE(dataSize, bytes.size() - 44) << "stated data size";
    EXPECT_EQ(GetU32(bytes, 4), bytes.size() - 8) << "stated RIFF size";
    // After the samples (and their pad byte) only whole chunks, to the end.
    std::size_t chunk = 44 + dataSize + dataSize % 2;
    while (chunk + 8 <= bytes.size()) chunk += 8 + GetU32(bytes, chunk + 4) + GetU32(bytes, chunk + 4) % 2;
    // A chunk stating more bytes than remain pushes chunk past the end; the min caps it at size +
    // 1 so the mismatch is still reported. Example: 100 bytes with 40 data bytes start the next
    // chunk at 84, and a header there stating 8 ends exactly at 100.
    EXPECT_EQ(std::min<std::size_t>(chunk, bytes.size() + 1), bytes.size()) << "chunks after the samples";
    // The sample rate sits at offset 24, after the format tag and channel count; neither of those
    // nor the bit depth is checked.
    wave.sampleRate = static_cast<std::int32_t>(GetU32(bytes, 24));
    // Frames are read four bytes at a time up to the stated size or the file's end, whichever
    // comes first; a partial frame is dropped, so 10 data bytes give 2 frames.
    for (std::size_t at = 44; at + 4 <= 44 + std::min<std::size_t>(dataSize, bytes.size() - 44); at += 4) {
        wave.frames.push_back({GetI16(bytes, at), GetI16(bytes, at + 2)});
    }
    return wave;
}

std::vector<Frame> Tone(std::size_t count, double amplitudeLeft, double amplitudeRight, double cyclesPerFrame) {
    std::vector<Frame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The frequency is given in cycles per frame, without any sample rate: the default 0.01
        // repeats every 100 frames.
        const double wave = std::sin(2.0 * std::numbers::pi * cyclesPerFrame * static_cast<double>(i));
        // Both channels share one phase; a negative amplitude inverts its channel.
        frames.push_back({static_cast<std::int16_t>(std::lround(amplitudeLeft * wave)),
                          static_cast<std::int16_t>(std::lround(amplitudeRight * wave))});
    }
    return frames;
}

namespace {

// Starts `program` with `arguments` and the file actions set up by the
// caller, which are used up here; -1 when it could not start, and the test
// has failed then.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    // argv[0] is the program path itself, and the null pointer ends the array as exec requires;
    // the pointers borrow from strings that outlive the spawn call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Destroyed whether or not the spawn worked, so callers never destroy the actions themselves.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        return -1;
    }
    return pid;
}

// Waits for the process to end: its exit code, or -1 when it did not exit
// normally.
int ExitCodeOf(pid_t pid) {
    int status = 0;
    // Restarts the wait whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A process ended by a signal reports -1, matching RunResult's convention.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     const StartOptions& options) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe there.
    std::vector<char*> argv;
    // The pointers stay valid in the child because fork copies the parent's memory.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The output files live in this object's own TempFolder, where Wait reads them back.
    const std::string outName = outputs_ / "stdout";
    const std::string errName = outputs_ / "stderr";
    // Soft and hard limits are both fileSizeLimit, so the child cannot raise its own limit; writes
    // past it raise SIGXFSZ.
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};

    pid_ = fork();
    // On failure pid_ stays negative, so the destructor, Signal and Wait do nothing.
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return;
    }
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 126 marks a child that could not set itself up and 127 one whose execv failed,
        // and both reach the test as RunResult.exitCode.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // chdir comes after the files are opened, so the working folder cannot change which files
        // stdout and stderr land in.
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(126);
        if (options.fileSizeLimit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        // An ignored signal stays ignored across execv, so the program starts with SIGHUP ignored.
        if (options.ignoreHangUp) signal(SIGHUP, SIG_IGN);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed.
        _exit(127);
    }
}

BackgroundProgram::~BackgroundProgram() {
    // Only a child not yet reaped is killed; Wait sets pid_ to -1 after reaping, so a waited
    // program is left alone.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaps the killed child so no zombie stays behind.
    ExitCodeOf(pid_);
}

void BackgroundProgram::Signal(int signalNumber) {
    // Does nothing once Wait has reaped the child or when it never started, so a reused process
    // number is never signalled.
    if (pid_ > 0) kill(pid_, signalNumber);
}

RunResult BackgroundProgram::Wait(double seconds) {
    RunResult result;
    if (pid_ <= 0) return result;
    int status = 0;
    // WaitUntil polls waitpid with WNOHANG every millisecond; it returns pid_ only once the child
    // has ended, and status is filled in then.
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
        ADD_FAILURE() << "still running after " << seconds << " s: killed";
        // A hang is killed and reaped here, so status records SIGKILL and exitCode becomes -1.
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    // Reaped: from here on the destructor and Signal leave the number alone.
    pid_ = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the child has ended, so the files hold all it wrote.
    result.out = ReadFile(outputs_ / "stdout");
    result.err = ReadFile(outputs_ / "stderr");
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder) {
    StartOptions options;
    options.workingFolder = workingFolder;
    // The temporary object lives until Wait returns, with Wait's default 60-second limit.
    return BackgroundProgram(program, arguments, options).Wait();
}

bool WaitUntil(const std::function<bool()>& condition, double seconds) {
    // steady_clock, so changes to the wall clock neither shorten nor stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        // The condition is asked before the deadline is tested, so with 0 seconds it is still
        // asked once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WriteSilentWave(const std::string& fileName, std::int32_t sampleRate, std::uint32_t dataBytes) {
    // Starts from the canonical 44-byte header with no samples, then patches in the sizes.
    WriteWave(fileName, sampleRate, {});
    std::string bytes = ReadFile(fileName);
    // The same rule as in WriteWave: 36 header bytes plus the data, so 1,000,000 data bytes state
    // 1,000,036.
    const std::uint32_t riffSize = 36 + dataBytes;
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<char>((riffSize >> (8 * i)) & 0xFF);
        bytes[40 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xFF);
    }
    WriteFile(fileName, bytes);
    // Growing a file past its end adds zero bytes, which take no blocks on file systems with
    // sparse files; the sum is taken in 64 bits, so a full 32-bit dataBytes still fits.
    std::filesystem::resize_file(fileName, 44 + std::uint64_t{dataBytes});
}

std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A folder that cannot be opened sets the error code and yields an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        // Compares only the first prefix.size() characters, so a shorter name never matches and an
        // empty prefix matches every name.
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    // Sorted, so results compare equal whatever order the directory lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t FileSize(const std::string& fileName) {
    struct stat info {};
    // Any stat failure, not only a missing file, gives 0; stat follows symbolic links.
    return stat(fileName.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool ProcessExists(pid_t pid) {
    // Signal 0 only checks; a failure other than ESRCH, such as EPERM, still counts as existing,
    // and a zombie answers until it is reaped.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments) {
    RunResult result;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) close(master);
        return result;
    }
    const std::string terminal = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stderr is the terminal; stdin and stdout are /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    const pid_t pid = Spawn(program, arguments, actions);
    // Spawn has already destroyed the actions and failed the test.
    if (pid < 0) {
        close(master);
        return result;
    }
    // Read while it runs, so a full terminal buffer never blocks it; the
    // master reports EIO once the last holder of the terminal has closed it.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(master);
    // Reaped only after the output is drained; -1 when a signal ended it.
    result.exitCode = ExitCodeOf(pid);
    return result;
}

std::string ConverterPath() {
    // A fixed folder joined with the program name, so the converter is never looked up on PATH.
    return std::string(SONDREL_PROGRAM_DIR) + "/sondrel-convert";
}

RunResult Convert(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    // Runs with RunProgram's one-minute limit and output capture.
    return RunProgram(ConverterPath(), arguments, workingFolder);
}

std::string CopyConverterInto(const TempFolder& folder) {
    const std::string copy = folder / "sondrel-convert";
    // copy_file throws when the copy already exists, so each folder takes one copy.
    std::filesystem::copy_file(ConverterPath(), copy);
    // Makes the copy executable for everyone, whatever permissions the copy kept.
    chmod(copy.c_str(), 0755);
    return copy;
}

std::string NotAudioMessage(const std::string& inputName) {
    // Tests compare stderr with this text, so its quotes, wording and format list must match the
    // converter's message exactly.
    return "'" + inputName + "' is not an audio file Sondrel can read (it reads " + kReadableFormats + ")";
}
