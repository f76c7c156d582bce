// Helpers for the transcoder's tests: tone WAV files and running
// besweet.exe (decoded_audio.h decodes what it wrote).
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "decoded_audio.h"
#include "temp_folder.h"

// The names of the entries in a folder, sorted.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder);

struct ToneSpec {
    int sampleRate = 44100;
    double seconds = 1.0;
    double leftHz = 1000.0;
    double rightHz = 1500.0;
    double amplitude = 0.5;  // of full scale
    int channels = 2;        // the tone of leftHz in every channel but the second
    int bitsPerSample = 16;  // 8 or 16
    // When given: the tone of each channel in turn (0 for silence), in place
    // of leftHz and rightHz.
    std::vector<double> channelHz = {};
    // When not 0: a WAVE_FORMAT_EXTENSIBLE header with this channel mask.
    std::uint32_t channelMask = 0;
};

// Writes a PCM WAV file of sine tones: the canonical 44-byte header, or the
// WAVE_FORMAT_EXTENSIBLE one when the tone has a channel mask.
// Returns the number of frames written.
std::int64_t WriteToneWav(const std::filesystem::path& fileName, const ToneSpec& tone);

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs besweet.exe from the build folder with these arguments (after the
// program name), each handed over as it stands: no shell.
ProcessResult RunTranscoder(const std::vector<std::string>& arguments);
