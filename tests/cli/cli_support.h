// Running sondrel-convert on small generated WAV files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_transcoder.h"
#include "temp_folder.h"

struct Frame {
    std::int16_t left;
    std::int16_t right;
    bool operator==(const Frame&) const = default;
};

struct WaveFile {
    std::int32_t sampleRate = 0;
    std::vector<Frame> frames;
};

// Writes a canonical 44-byte-header 16-bit stereo WAV file.
void WriteWave(const std::string& fileName, std::int32_t sampleRate, const std::vector<Frame>& frames);
// Writes a 16-bit PCM WAV file with a sine of its own frequency in each
// channel (0 Hz: silence), at `amplitude` of full scale: the
// WAVE_FORMAT_EXTENSIBLE header with `channelMask`, or the plain one when
// the mask is 0.
void WriteChannelTones(const std::string& fileName, std::int32_t sampleRate, std::size_t frames,
                       const std::vector<double>& channelHz, double amplitude, std::uint32_t channelMask);
// `count` frames of white Gaussian noise at `rms` (16-bit scale), the same
// for every run.
std::vector<Frame> Noise(std::size_t count, double rms);
// Reads a WAV file with the canonical 44-byte header (and whole chunks
// after its samples, if any); fails the test otherwise.
WaveFile ReadWave(const std::string& fileName);
// `count` frames of a tone, left and right at their own amplitudes.
std::vector<Frame> Tone(std::size_t count, double amplitudeLeft, double amplitudeRight, double cyclesPerFrame = 0.01);

struct RunResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// How a program is started in the background.
struct StartOptions {
    std::string workingFolder;        // empty: the test's own
    std::uint64_t fileSizeLimit = 0;  // RLIMIT_FSIZE in bytes; 0: none
    bool ignoreHangUp = false;        // SIGHUP ignored, as nohup starts it
};

// A program running in the background (argument vector, no shell), stdin
// from /dev/null, its stdout and stderr collected. Killed and reaped when
// it is still running at the end of the test.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const StartOptions& options = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signalNumber);
    // Waits for its end; one still running after `seconds` is killed, and
    // the test fails (a hang is a fault, not a slow test).
    RunResult Wait(double seconds = 60.0);

private:
    TempFolder outputs_;
    pid_t pid_ = -1;
};

// Runs `program` with `arguments` (argument vector, no shell), in
// `workingFolder` when given, stdin from /dev/null, collecting its output.
// A run that has not ended after a minute fails the test.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder = {});

// Asks `condition` every millisecond until it holds or `seconds` passed.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 30.0);

// A WAV header stating `dataBytes` of samples, followed by as many zero
// bytes in a sparse file: a long input that costs no disk space.
void WriteSilentWave(const std::string& fileName, std::int32_t sampleRate, std::uint32_t dataBytes);

// The names in `folder` that begin with `prefix`, sorted.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix);

// The size of a file, 0 when there is none.
std::uint64_t FileSize(const std::string& fileName);

// Whether a process of this number is still there (not yet reaped).
bool ProcessExists(pid_t pid);

// Runs `program` with its stderr on a pseudo-terminal; `err` holds what the
// terminal showed.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments);

// The converter as built.
std::string ConverterPath();
RunResult Convert(const std::vector<std::string>& arguments, const std::string& workingFolder = {});

// Copies the converter into `folder`, where it looks for its besweet.exe.
std::string CopyConverterInto(const TempFolder& folder);

// The converter's message for an input that nothing reads, naming the formats.
std::string NotAudioMessage(const std::string& inputName);
