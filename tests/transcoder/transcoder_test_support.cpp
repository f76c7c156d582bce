/*
 * Supports the transcoder tests by writing sine-tone WAV files and by running besweet.exe as a
 * child process. WriteToneWav writes the RIFF header, an extensible one when a channel mask is
 * set, and then the interleaved samples, so the frame count it returns matches the data chunk.
 * RunTranscoder sends the child's stdout and stderr into files in a temporary folder, waits for
 * the child to end, and then reads both files back.
 */
#include "transcoder_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace {

// Writes the low `bytes` bytes of value, least significant first: 0x1234 with 2 bytes gives 0x34
// and then 0x12.
void PutLittleEndian(std::ostream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Sorting makes the result independent of the order in which the directory is iterated.
    std::sort(names.begin(), names.end());
    return names;
}

std::int64_t WriteToneWav(const std::filesystem::path& fileName, const ToneSpec& tone) {
    // One second at 44100 Hz gives 44100 frames.
    const auto frames = static_cast<std::int64_t>(std::llround(tone.seconds * tone.sampleRate));
    const int bytesPerSample = tone.bitsPerSample / 8;
    const auto blockAlign = static_cast<std::uint32_t>(tone.channels * bytesPerSample);
    // For stereo 16-bit, blockAlign is 2 × 2 = 4, so 44100 frames take 176400 data bytes.
    const auto dataBytes = static_cast<std::uint32_t>(frames * blockAlign);

    const bool extensible = tone.channelMask != 0;
    // The extensible fmt chunk is the 16 base bytes plus a 2-byte size field and a 22-byte
    // extension.
    const std::uint32_t formatBytes = extensible ? 40 : 16;

    std::ofstream out(fileName, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size counts "WAVE" (4), the fmt header (8), the fmt body and the data header (8),
    // which gives 20 + 16 + 176400 = 176436 for the default tone.
    PutLittleEndian(out, 20 + formatBytes + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, formatBytes, 4);
    PutLittleEndian(out, extensible ? 0xFFFE : 1, 2);  // integer PCM
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.channels), 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.sampleRate), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.sampleRate) * blockAlign, 4);
    PutLittleEndian(out, blockAlign, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.bitsPerSample), 2);
    if (extensible) {
        PutLittleEndian(out, 22, 2);  // the extension's size
        // The valid bits equal the container's bits.
        PutLittleEndian(out, static_cast<std::uint32_t>(tone.bitsPerSample), 2);
        PutLittleEndian(out, tone.channelMask, 4);
        // KSDATAFORMAT_SUBTYPE_PCM
        const unsigned char pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        out.write(reinterpret_cast<const char*>(pcm), sizeof pcm);
    }
    out.write("data", 4);
    PutLittleEndian(out, dataBytes, 4);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const double time = static_cast<double>(frame) / tone.sampleRate;
        for (int channel = 0; channel < tone.channels; ++channel) {
            // A non-empty channelHz decides every channel; otherwise channel 1 gets rightHz and
            // every other channel gets leftHz.
            const double hz = !tone.channelHz.empty() ? tone.channelHz[static_cast<std::size_t>(channel)]
                              : channel == 1          ? tone.rightHz
                                                      : tone.leftHz;
            const double value = tone.amplitude * std::sin(2.0 * std::numbers::pi * hz * time);
            // 16-bit samples are signed, and going through int16_t yields two's-complement bytes.
            // 8-bit samples are unsigned around 128, so 0.5 becomes lround(191.5) = 192.
            if (bytesPerSample == 2) {
                PutLittleEndian(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))),
                                2);
            } else {
                PutLittleEndian(out, static_cast<std::uint32_t>(std::lround(128 + value * 127)), 1);
            }
        }
    }
    // The stream's failure state sticks, so one check here catches any earlier failed write.
    if (!out) throw std::runtime_error("cannot write " + fileName.string());
    return frames;
}

ProcessResult RunTranscoder(const std::vector<std::string>& arguments) {
    const TempFolder captures;
    // Files, unlike pipes, cannot fill up and block the child while this process waits.
    const std::string outputCapture = captures / "stdout";
    const std::string errorCapture = captures / "stderr";

    const std::string program = SONDREL_PROGRAM_DIR "/besweet.exe";
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argumentStrings, which must outlive the spawn.
    for (std::string& argument : argumentStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputCapture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorCapture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawnStatus = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The actions are released whether or not the spawn succeeded, before any throw.
    posix_spawn_file_actions_destroy(&actions);
    if (spawnStatus != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    // A signal can interrupt the wait, so it is retried on EINTR.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The captures are read only after the child has exited, so they are complete.
    result.standardOutput = ReadFile(outputCapture);
    result.standardError = ReadFile(errorCapture);
    return result;
}
