#include "transcode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/audio_format.h"
#include "base/errors.h"
#include "encoder.h"
#include "encoder_rules.h"
#include "io/binary_file.h"
#include "io/file_names.h"
#include "io/wave_header.h"
#include "output_file.h"
#include "output_loudness.h"
#include "progress_meter.h"

// The samples go from the file straight into the encoders as 16-bit integers.
static_assert(std::endian::native == std::endian::little, "the WAV samples are read in place");

namespace {

constexpr std::size_t kBytesPerSample = 2;

[[noreturn]] void FailOnInput(const TranscodeRequest& request, const SondrelError& error) {
    throw SondrelError("input '" + request.inputFileName + "': " + error.what());
}

// "stereo 24-bit PCM", as the reader's own refusals describe a format.
std::string DescribeFormat(const WaveInput& input) {
    const int channels = input.header.channels;
    const std::string channelText = channels == 1   ? "mono"
                                    : channels == 2 ? "stereo"
                                                    : std::to_string(channels) + "-channel";
    const std::string encodingText = input.encoding == kFormatPcm     ? "PCM"
                                     : input.encoding == kFormatFloat ? "floating-point"
                                                                      : "format " + std::to_string(input.encoding);
    return channelText + " " + std::to_string(input.header.bitsPerSample) + "-bit " + encodingText;
}

// The speaker of each channel: from the channel mask, or the WAV default
// order when the file states none.
std::vector<std::uint32_t> InputSpeakers(const WaveInput& input) {
    return SpeakersOfMask(input.channelMask, input.header.channels);
}

// MP2 and MP3 take 16-bit stereo PCM; AC3 16-bit PCM of one to six
// channels in a layout it carries.
WaveInput OpenInput(const TranscodeRequest& request) {
    std::optional<WaveInput> input;
    try {
        input = request.format == OutputFormat::Ac3 ? OpenWaveFile(request.inputFileName)
                                                    : OpenWaveInput(request.inputFileName);
    } catch (const SondrelError& error) {
        FailOnInput(request, error);
    }
    if (!input) throw SondrelError("input '" + request.inputFileName + "' is not a WAV file");
    if (request.format == OutputFormat::Ac3) {
        if (input->encoding != kFormatPcm || input->header.bitsPerSample != 16 || input->header.channels < 1) {
            throw SondrelError("input '" + request.inputFileName + "': Unsupported WAV format: " +
                               DescribeFormat(*input) + " (16-bit PCM of 1 to 6 channels is needed)");
        }
        if (const auto problem = Ac3ChannelProblem(InputSpeakers(*input))) {
            throw SondrelError("input '" + request.inputFileName + "': " + *problem);
        }
    }
    return std::move(*input);
}

int ChannelCount(const WaveInput& input) {
    return input.header.channels;
}

// The frames to encode: those of the sample data the reader found (no more
// than the file holds, all of it when the header could not say).
std::uint64_t CountFrames(const WaveInput& input) {
    return input.dataBytes / (kBytesPerSample * static_cast<std::size_t>(ChannelCount(input)));
}

// Replacing the input by its own encoding would lose the input for good.
void RefuseOutputOverInput(const TranscodeRequest& request) {
    const std::optional<FileIdentity> input = IdentityOf(request.inputFileName);
    if (input && input == IdentityOf(request.outputFileName)) {
        throw SondrelError("output '" + request.outputFileName + "' is the input file itself");
    }
}

// The output is renamed over an existing file, which would go round the
// protection its owner gave it: refused, as the converter refuses it.
void RefuseReadOnlyOutput(const TranscodeRequest& request) {
    try {
        RefuseReadOnlyFile(request.outputFileName);
    } catch (const SondrelError& error) {
        throw SondrelError("cannot replace output '" + request.outputFileName + "': " + error.what());
    }
}

std::unique_ptr<Encoder> MakeEncoder(const TranscodeRequest& request, const WaveInput& input) {
    const int sampleRate = input.header.sampleRate;
    switch (request.format) {
    case OutputFormat::Mp2: return MakeMp2Encoder(request, sampleRate);
    case OutputFormat::Mp3: return MakeMp3Encoder(request, sampleRate);
    case OutputFormat::Ac3: return MakeAc3Encoder(request, sampleRate, *Ac3SpeakerMask(InputSpeakers(input)));
    }
    throw SondrelError("unknown output format");
}

// ", 6 channels (FL FR FC LFE BL BR)": the AC3 layout, for anything but stereo.
std::string ChannelsNote(const TranscodeRequest& request, const WaveInput& input) {
    const int channels = ChannelCount(input);
    if (request.format != OutputFormat::Ac3 || channels == 2) return {};
    const std::vector<std::uint32_t> speakers = SpeakersOfMask(*Ac3SpeakerMask(InputSpeakers(input)), channels);
    return ", " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " (" +
           SpeakerNames(speakers) + ")";
}

// Reads the sample data block by block, in fixed memory whatever its length.
void EncodeSampleData(const TranscodeRequest& request, WaveInput& input, std::uint64_t totalFrames, Encoder& encoder,
                      OutputFile& output, std::ostream& progress) {
    const auto channels = static_cast<std::size_t>(ChannelCount(input));
    std::vector<std::int16_t> samples(kMaxFramesPerCall * channels);
    ProgressMeter meter(totalFrames, progress);
    std::uint64_t remainingFrames = totalFrames;
    // The reader's failures name the input; the encoder's and the output's
    // say what they concern themselves.
    const auto fromInput = [&](auto&& read) {
        try {
            read();
        } catch (const SondrelError& error) {
            FailOnInput(request, error);
        }
    };
    fromInput([&] { input.file.SeekTo(input.dataOffset); });
    while (remainingFrames > 0) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(remainingFrames, kMaxFramesPerCall));
        fromInput([&] { input.file.ReadExactly(samples.data(), frames * channels * kBytesPerSample); });
        encoder.Encode(samples.data(), frames, output);
        remainingFrames -= frames;
        meter.Advance(frames);
    }
    if (totalFrames == 0) meter.Advance(0);
}

}  // namespace

void Transcode(const TranscodeRequest& request, std::ostream& progress) {
    WaveInput input = OpenInput(request);
    const int sampleRate = input.header.sampleRate;
    if (const auto problem = EncodingProblem(request.format, sampleRate, request.bitrateKbps)) {
        throw SondrelError(*problem);
    }
    RefuseOutputOverInput(request);
    RefuseReadOnlyOutput(request);
    std::unique_ptr<Encoder> encoder = MakeEncoder(request, input);
    const std::uint64_t totalFrames = CountFrames(input);

    OutputFile output(request.outputFileName);
    progress << "Encoding '" << request.inputFileName << "' to " << FormatName(request.format) << " at "
             << request.bitrateKbps << " kbps, " << sampleRate << " Hz" << ChannelsNote(request, input) << ": '"
             << request.outputFileName << "'" << std::endl;

    EncodeSampleData(request, input, totalFrames, *encoder, output, progress);
    encoder->Finish(output);
    // Measured before the output takes its name: a measurement that fails
    // leaves no output, as any other failure.
    std::optional<DecodedLoudness> decoded;
    if (request.measure) decoded = MeasureEncodedFile(output.CompleteName(), request.format, progress);
    output.Commit();
    if (decoded) progress << DecodedLoudnessLine(*decoded) << std::endl;
    progress << "Done." << std::endl;
}
