// Running sondrel-convert on small generated WAV files.
#pragma once

#include <cstdint>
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
// Reads a WAV file with the canonical 44-byte header; fails the test otherwise.
WaveFile ReadWave(const std::string& fileName);
// `count` frames of a tone, left and right at their own amplitudes.
std::vector<Frame> Tone(std::size_t count, double amplitudeLeft, double amplitudeRight,
                        double cyclesPerFrame = 0.01);

struct RunResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (argument vector, no shell), in
// `workingFolder` when given, stdin from /dev/null, collecting its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& workingFolder = {});

// Runs `program` with its stderr on a pseudo-terminal; `err` holds what the
// terminal showed.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments);

// The converter as built.
std::string ConverterPath();
RunResult Convert(const std::vector<std::string>& arguments, const std::string& workingFolder = {});

// Copies the converter into `folder`, where it looks for its besweet.exe.
std::string CopyConverterInto(const TempFolder& folder);
