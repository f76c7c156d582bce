// Encoded audio decoded again by libraries of its own (mpg123, libavcodec)
// and measured by libebur128, for the tests that check what a player gets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::uint64_t channelMask = 0;  // AC3 only: the decoder's layout, AV_CH_* bits
    std::set<int> bitratesKbps;     // of every coded frame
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

// Integrated loudness (LUFS) and true peak (dBTP) of decoded mono or
// stereo audio, measured by libebur128 itself.
struct ReferenceLoudness {
    double integrated = 0.0;
    double truePeak = 0.0;
};
ReferenceLoudness MeasureDecoded(const DecodedAudio& audio);
