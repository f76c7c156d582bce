#include "encoder_rules.h"

#include <algorithm>


namespace {

// MPEG-1 Layer II and III, and AC3, at 32, 44.1 and 48 kHz.
const std::vector<int> kFullRates = {32000, 44100, 48000};
// MPEG-2 low sampling frequencies.
const std::vector<int> kHalfRates = {16000, 22050, 24000};
// MPEG-2.5, which LAME writes and TwoLAME does not.
const std::vector<int> kQuarterRates = {8000, 11025, 12000};

// Layer II in MPEG-1 leaves out 32, 48, 56 and 80 kbps for two channels.
const std::vector<int> kMpeg1Layer2Stereo = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const std::vector<int> kMpeg1Layer3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const std::vector<int> kMpeg2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// LAME caps MPEG-2.5 at 64 kbps.
const std::vector<int> kMpeg25Layer3 = {8, 16, 24, 32, 40, 48, 56, 64};
const std::vector<int> kAc3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};

bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::string JoinNumbers(const std::vector<int>& values) {
    std::string text;
    for (int value : values) {
        if (!text.empty()) text += ", ";
        text += std::to_string(value);
    }
    return text;
}

std::string FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::Mp2: return "MP2";
        case OutputFormat::Mp3: return "MP3";
        case OutputFormat::Ac3: return "AC3";
    }
    return "?";
}

std::vector<int> AllowedSampleRates(OutputFormat format) {
    std::vector<int> rates;
    if (format == OutputFormat::Mp3) rates.insert(rates.end(), kQuarterRates.begin(), kQuarterRates.end());
    if (format != OutputFormat::Ac3) rates.insert(rates.end(), kHalfRates.begin(), kHalfRates.end());
    rates.insert(rates.end(), kFullRates.begin(), kFullRates.end());
    return rates;
}

std::vector<int> AllowedBitrates(OutputFormat format, int sampleRate) {
    if (!Contains(AllowedSampleRates(format), sampleRate)) return {};
    switch (format) {
        case OutputFormat::Mp2:
            return Contains(kFullRates, sampleRate) ? kMpeg1Layer2Stereo : kMpeg2;
        case OutputFormat::Mp3:
            if (Contains(kFullRates, sampleRate)) return kMpeg1Layer3;
            return Contains(kHalfRates, sampleRate) ? kMpeg2 : kMpeg25Layer3;
        case OutputFormat::Ac3:
            return kAc3;
    }
    return {};
}

std::optional<std::string> EncodingProblem(OutputFormat format, int sampleRate, int bitrateKbps) {
    const std::string name = FormatName(format);
    const std::vector<int> bitrates = AllowedBitrates(format, sampleRate);
    if (bitrates.empty()) {
        return "sample rate " + std::to_string(sampleRate) + " Hz is not allowed for " + name +
               "; allowed: " + JoinNumbers(AllowedSampleRates(format)) + " Hz";
    }
    if (!Contains(bitrates, bitrateKbps)) {
        return "bitrate " + std::to_string(bitrateKbps) + " kbps is not allowed for " + name + " at " +
               std::to_string(sampleRate) + " Hz; allowed: " + JoinNumbers(bitrates) + " kbps";
    }
    return std::nullopt;
}
