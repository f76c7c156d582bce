// Helpers for the transcoder's tests: tone WAV files, running besweet.exe,
// and decoding what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
};

// Writes a canonical 44-byte-header PCM WAV file of sine tones.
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

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::set<int> bitratesKbps;  // of every coded frame
    // MPEG only, over every frame: the versions (1.0 = 0, 2.0 = 1, 2.5 = 2
    // as mpg123 counts), layers, stereo modes (mpg123's enum) and whether
    // each frame carries a CRC.
    std::set<int> mpegVersions;
    std::set<int> layers;
    std::set<int> modes;
    std::set<bool> crcProtected;
    std::vector<std::vector<float>> samples;  // one vector a channel, full scale 1.0
    std::int64_t Frames() const { return samples.empty() ? 0 : static_cast<std::int64_t>(samples[0].size()); }
};

// MP2 or MP3 through libmpg123 (gapless, so an Info tag trims the padding).
DecodedAudio DecodeMpegAudio(const std::filesystem::path& fileName);
// Raw AC3 through libavcodec's parser and decoder.
DecodedAudio DecodeAc3(const std::filesystem::path& fileName);

// The amplitude of the sine at `hz` in the middle half of `channel`
// (Hann-windowed transform evaluated at exactly that frequency).
double ToneAmplitude(const std::vector<float>& channel, int sampleRate, double hz);
// The root-mean-square level of the middle half of `channel`.
double RmsLevel(const std::vector<float>& channel);
