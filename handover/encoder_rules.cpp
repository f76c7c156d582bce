/*
 * Holds the sample-rate and bitrate tables of the encoded output formats and the rules that check
 * a rate, bitrate or speaker layout against them. AllowedSampleRates joins rate bands low to high;
 * AllowedBitrates picks a bitrate table by the band the rate falls in, and EncodingProblem and
 * DefaultBitrate build on it. Ac3SpeakerMask turns a channel's speakers into a mask, folding a
 * lone surround into back centre, and compares it with the layouts AC3 takes; Ac3ChannelProblem
 * words its refusal. DecodedLoudnessLine and ParseDecodedLoudnessLine write and read back the same
 * fixed line.
 */
#include "encoder_rules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/audio_format.h"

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
const std::vector<int> kAc3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// Linear search; the tables hold at most 19 values.
bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

using namespace speaker;

// The surround positions that Ac3SpeakerMask folds into a single rear channel when only one of
// them is present.
constexpr std::uint32_t kSurrounds = kBackLeft | kBackRight | kBackCentre | kSideLeft | kSideRight;

// The layouts of libavcodec's AC3 encoder: 1/0, 2/0, 3/0, 2/1, 3/1, 2/2 (back
// or side pair) and 3/2, each with the low-frequency channel, except 2/2.
constexpr std::uint32_t kAc3Masks[] = {
    kFrontCentre,
    kFrontLeft | kFrontRight,
    kFrontLeft | kFrontRight | kFrontCentre,
    kFrontLeft | kFrontRight | kBackCentre,
    kFrontLeft | kFrontRight | kFrontCentre | kBackCentre,
    kFrontLeft | kFrontRight | kSideLeft | kSideRight,
    kFrontLeft | kFrontRight | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCentre | kSideLeft | kSideRight,
    kFrontLeft | kFrontRight | kFrontCentre | kBackLeft | kBackRight,
    kFrontCentre | kLowFrequency,
    kFrontLeft | kFrontRight | kLowFrequency,
    kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency,
    kFrontLeft | kFrontRight | kBackCentre | kLowFrequency,
    kFrontLeft | kFrontRight | kFrontCentre | kBackCentre | kLowFrequency,
    kFrontLeft | kFrontRight | kFrontCentre | kSideLeft | kSideRight | kLowFrequency,
    kFrontLeft | kFrontRight | kFrontCentre | kBackLeft | kBackRight | kLowFrequency,
};

// Matches only single bits; a mask with several bits set gives "?".
const char* SpeakerName(std::uint32_t position) {
    switch (position) {
    case kFrontLeft: return "FL";
    case kFrontRight: return "FR";
    case kFrontCentre: return "FC";
    case kLowFrequency: return "LFE";
    case kBackLeft: return "BL";
    case kBackRight: return "BR";
    case kFrontLeftOfCentre: return "FLC";
    case kFrontRightOfCentre: return "FRC";
    case kBackCentre: return "BC";
    case kSideLeft: return "SL";
    case kSideRight: return "SR";
    case kTopCentre: return "TC";
    case kTopFrontLeft: return "TFL";
    case kTopFrontCentre: return "TFC";
    case kTopFrontRight: return "TFR";
    case kTopBackLeft: return "TBL";
    case kTopBackCentre: return "TBC";
    case kTopBackRight: return "TBR";
    default: return "?";
    }
}

// Unknown or repeated speakers say nothing about the channels: the WAV
// default order stands in for them, as it does when a file has no mask.
std::vector<std::uint32_t> NamedSpeakers(const std::vector<std::uint32_t>& speakers) {
    const int channels = static_cast<int>(speakers.size());
    // When ChannelMask yields 0, the default speakers for the same channel count take their place.
    return ChannelMask(speakers) == 0 ? DefaultSpeakers(channels) : speakers;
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
    // Reached only for a value outside the three enumerators.
    return "?";
}

std::vector<int> AllowedSampleRates(OutputFormat format) {
    std::vector<int> rates;
    // Bands are appended low to high, so the list stays ascending: nine rates for MP3, six for
    // MP2, three for AC3.
    if (format == OutputFormat::Mp3) rates.insert(rates.end(), kQuarterRates.begin(), kQuarterRates.end());
    if (format != OutputFormat::Ac3) rates.insert(rates.end(), kHalfRates.begin(), kHalfRates.end());
    rates.insert(rates.end(), kFullRates.begin(), kFullRates.end());
    return rates;
}

std::optional<int> NearestAllowed(const std::vector<int>& allowed, int wanted) {
    std::optional<int> nearest;
    for (const int value : allowed) {
        // With <= a later value wins a tie; for {192, 256} and 224 both are 32 away, so 256 is
        // chosen.
        if (!nearest || std::abs(value - wanted) <= std::abs(*nearest - wanted)) nearest = value;
    }
    return nearest;
}

int DefaultBitrate(OutputFormat format, int sampleRate) {
    // For MP3 at 22050 Hz the list tops out at 160, which becomes the default.
    return NearestAllowed(AllowedBitrates(format, sampleRate), kUsualBitrate).value_or(kUsualBitrate);
}

std::vector<int> AllowedBitrates(OutputFormat format, int sampleRate) {
    // Checked first, so the branches below only see rates in one of the format's own bands.
    if (!Contains(AllowedSampleRates(format), sampleRate)) return {};
    switch (format) {
    // MPEG-1 rates get the stereo Layer II list; the half rates get the MPEG-2 list.
    case OutputFormat::Mp2: return Contains(kFullRates, sampleRate) ? kMpeg1Layer2Stereo : kMpeg2;
    case OutputFormat::Mp3:
        if (Contains(kFullRates, sampleRate)) return kMpeg1Layer3;
        // A rate past both checks must be a quarter rate, since only MP3 allows those.
        return Contains(kHalfRates, sampleRate) ? kMpeg2 : kMpeg25Layer3;
    case OutputFormat::Ac3: return kAc3;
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
    // Example: MP3 at 44100 Hz and 150 kbps names 150 and lists the fourteen MPEG-1 Layer III
    // bitrates.
    if (!Contains(bitrates, bitrateKbps)) {
        return "bitrate " + std::to_string(bitrateKbps) + " kbps is not allowed for " + name + " at " +
               std::to_string(sampleRate) + " Hz; allowed: " + JoinNumbers(bitrates) + " kbps";
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Ac3SpeakerMask(const std::vector<std::uint32_t>& speakers) {
    // One or two channels are taken as mono or stereo before their speakers are looked at.
    if (speakers.size() == 1) return speaker::kFrontCentre;
    if (speakers.size() == 2) return speaker::kFrontLeft | speaker::kFrontRight;
    // Empty lists and more than six channels have no AC3 layout.
    if (speakers.empty() || speakers.size() > static_cast<std::size_t>(kMostAc3Channels)) return std::nullopt;
    std::uint32_t mask = ChannelMask(NamedSpeakers(speakers));
    // Every surround bit lies above the front and LFE bits, so the lone
    // surround channel stays the last one, where AC3 puts its rear channel.
    if (std::popcount(mask & kSurrounds) == 1) mask = (mask & ~kSurrounds) | speaker::kBackCentre;
    for (std::uint32_t carried : kAc3Masks) {
        // Only an exact match counts; any extra or missing bit gives nothing.
        if (mask == carried) return mask;
    }
    return std::nullopt;
}

std::optional<std::string> Ac3ChannelProblem(const std::vector<std::uint32_t>& speakers) {
    const std::size_t channels = speakers.size();
    // Too many channels are reported by count alone, before their speakers are examined.
    if (channels > static_cast<std::size_t>(kMostAc3Channels)) {
        return "AC3 carries at most 5.1 (" + std::to_string(kMostAc3Channels) + " channels), not " +
               std::to_string(channels);
    }
    if (Ac3SpeakerMask(speakers)) return std::nullopt;
    // Names the speakers after the same default substitution that Ac3SpeakerMask used.
    return "AC3 cannot carry the channels " + SpeakerNames(NamedSpeakers(speakers)) +
           " (it takes mono, stereo, 3.0, quad, 5.0 and 5.1, one rear channel in place of a pair, and an LFE "
           "channel with any of them but quad)";
}

std::string SpeakerNames(const std::vector<std::uint32_t>& speakers) {
    std::string names;
    for (std::uint32_t position : speakers) {
        // Names are separated by single spaces.
        if (!names.empty()) names += ' ';
        names += SpeakerName(position);
    }
    return names;
}

namespace {

// "-inf" stands for silence; strtod reads it back.
bool ReadLevel(const std::string& text, std::size_t& at, double& value) {
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // strtod reads "-inf" as minus infinity; NaN and a missing number are refused.
    if (end == begin || std::isnan(value)) return false;
    // Moves past the number so the next ReadWord starts at the text that follows it.
    at += static_cast<std::size_t>(end - begin);
    return true;
}

bool ReadWord(const std::string& text, std::size_t& at, const std::string& word) {
    // Offsets only grow by lengths already matched, so at never exceeds the line's length.
    if (text.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
}

}  // namespace

std::string DecodedLoudnessLine(const DecodedLoudness& figures) {
    char line[128];
    // %.2f prints minus infinity as "-inf", which ReadLevel reads back.
    std::snprintf(line, sizeof line, "Decoded loudness: %.2f LUFS, true peak: %.2f dBTP", figures.integrated,
                  figures.truePeak);
    return line;
}

std::optional<DecodedLoudness> ParseDecodedLoudnessLine(const std::string& line) {
    DecodedLoudness figures;
    std::size_t at = 0;
    // The words and figures must appear in exactly this order; the first mismatch stops the chain.
    if (ReadWord(line, at, "Decoded loudness: ") && ReadLevel(line, at, figures.integrated) &&
        ReadWord(line, at, " LUFS, true peak: ") && ReadLevel(line, at, figures.truePeak) &&
        ReadWord(line, at, " dBTP") && at == line.size()) {
        return figures;
    }
    return std::nullopt;
}
