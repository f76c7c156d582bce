// Which sample rates and bitrates each output format can carry.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"

// "MP2", "MP3" or "AC3".
std::string FormatName(OutputFormat format);

// Every sample rate the encoder takes, in Hz, ascending.
std::vector<int> AllowedSampleRates(OutputFormat format);

// Every constant bitrate in kbps for stereo at this sample rate, ascending;
// empty when the sample rate itself is not allowed.
std::vector<int> AllowedBitrates(OutputFormat format, int sampleRate);

// Throws TranscodeError naming what is allowed when the format cannot carry
// stereo at this sample rate and bitrate.
void CheckEncodingAllowed(OutputFormat format, int sampleRate, int bitrateKbps);
