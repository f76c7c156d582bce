// Which sample rates and bitrates each encoded output format can carry:
// the transcoder's rules, which the window and the converter check before a
// conversion starts. No library in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion_settings.h"

enum class OutputFormat { Mp2, Mp3, Ac3 };

// "32, 40, 48": numbers as the rule messages list them.
std::string JoinNumbers(const std::vector<int>& values);

// "MP2", "MP3" or "AC3".
std::string FormatName(OutputFormat format);

// Every sample rate the encoder takes, in Hz, ascending.
std::vector<int> AllowedSampleRates(OutputFormat format);

// Every constant bitrate in kbps for stereo at this sample rate, ascending;
// empty when the sample rate itself is not allowed.
std::vector<int> AllowedBitrates(OutputFormat format, int sampleRate);

// Of `allowed` (ascending), the value nearest to `wanted`, the higher one of
// two as near; nothing when `allowed` is empty.
std::optional<int> NearestAllowed(const std::vector<int>& allowed, int wanted);

// The bitrate an encode gets when none is asked for: the one of those the
// format takes at this rate nearest to 224 kbps (224 for AC3, 160 for MP3
// at 22050 Hz); 224 when the rate itself is not allowed.
inline constexpr int kUsualBitrate = 224;
int DefaultBitrate(OutputFormat format, int sampleRate);

// What stands in the way when the format cannot carry stereo at this sample
// rate and bitrate, naming what is allowed; nothing when it can.
std::optional<std::string> EncodingProblem(OutputFormat format, int sampleRate, int bitrateKbps);

// The most channels AC3 carries: 5.1.
inline constexpr int kMostAc3Channels = 6;

// The speaker mask (WAV channel mask bits, which are libavcodec's AV_CH_*
// bits) under which AC3 carries channels with these speakers, given in
// ascending order of their bits as a WAV file holds them; nothing when AC3
// has no place for them. One channel is mono (centre) and two are stereo,
// whatever their speakers; from three on unknown speakers take the WAV
// default order (FL FR FC LFE BL BR), and a single surround channel, back
// or side, becomes AC3's one rear channel (back centre).
std::optional<std::uint32_t> Ac3SpeakerMask(const std::vector<std::uint32_t>& speakers);

// What stands in the way of carrying these channels in AC3, naming them;
// nothing when AC3 carries them.
std::optional<std::string> Ac3ChannelProblem(const std::vector<std::uint32_t>& speakers);

// "FL FR FC LFE BL BR": the speakers' short names, "?" for an unknown one.
std::string SpeakerNames(const std::vector<std::uint32_t>& speakers);

// What besweet.exe -measure found in the output it wrote, once decoded:
// integrated loudness (LUFS) and true peak (dBTP), minus infinity where
// the output is silent.
using DecodedLoudness = MeasuredLoudness;

// The one line on stdout that carries it, with two decimals:
// "Decoded loudness: -23.04 LUFS, true peak: -1.20 dBTP".
std::string DecodedLoudnessLine(const DecodedLoudness& figures);
// The figures of such a line; nothing for any other line.
std::optional<DecodedLoudness> ParseDecodedLoudnessLine(const std::string& line);
