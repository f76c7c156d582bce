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

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::uint64_t channelMask = 0;  // AC3 only: the decoder's layout, AV_CH_* bits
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

// The dialnorm field of every AC3 sync frame of a raw AC3 file (1 to 31,
// for -1 to -31 dB), read from the bit stream itself.
std::vector<int> Ac3Dialnorms(const std::filesystem::path& fileName);

// The amplitude of the sine at `hz` in the middle half of `channel`
// (Hann-windowed transform evaluated at exactly that frequency).
double ToneAmplitude(const std::vector<float>& channel, int sampleRate, double hz);
// The root-mean-square level of the middle half of `channel`.
double RmsLevel(const std::vector<float>& channel);
