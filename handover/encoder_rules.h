// Which sample rates and bitrates each encoded output format can carry:
// the transcoder's rules, which the window and the converter check before a
// conversion starts. No library in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// What stands in the way when the format cannot carry stereo at this sample
// rate and bitrate, naming what is allowed; nothing when it can.
std::optional<std::string> EncodingProblem(OutputFormat format, int sampleRate, int bitrateKbps);
