#include "transcode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "binary_file.h"
#include "encoder.h"
#include "errors.h"
#include "encoder_rules.h"
#include "output_file.h"
#include "transcode_error.h"
#include "wave_header.h"

// The samples go from the file straight into the encoders as 16-bit integers.
static_assert(std::endian::native == std::endian::little, "the WAV samples are read in place");

namespace {

constexpr std::size_t kBytesPerFrame = 4;

[[noreturn]] void FailOnInput(const TranscodeRequest& request, const SondrelError& error) {
    throw TranscodeError("input '" + request.inputFileName + "': " + error.what());
}

WaveInput OpenInput(const TranscodeRequest& request) {
    std::optional<WaveInput> input;
    try {
        input = OpenWaveInput(request.inputFileName);
    } catch (const SondrelError& error) {
        FailOnInput(request, error);
    }
    if (!input) throw TranscodeError("input '" + request.inputFileName + "' is not a WAV file");
    return std::move(*input);
}

// The frames to encode: those of the sample data the reader found (no more
// than the file holds, all of it when the header could not say).
std::uint64_t CountFrames(const WaveInput& input) { return input.dataBytes / kBytesPerFrame; }

// Replacing the input by its own encoding would lose the input for good.
void RefuseOutputOverInput(const TranscodeRequest& request) {
    std::error_code unused;
    if (std::filesystem::equivalent(request.inputFileName, request.outputFileName, unused)) {
        throw TranscodeError("output '" + request.outputFileName + "' is the input file itself");
    }
}

// The output is renamed over an existing file, which would go round the
// protection its owner gave it: refused, as the converter refuses it.
void RefuseReadOnlyOutput(const TranscodeRequest& request) {
    try {
        RefuseReadOnlyFile(request.outputFileName);
    } catch (const SondrelError& error) {
        throw TranscodeError("cannot replace output '" + request.outputFileName + "': " + error.what());
    }
}

std::unique_ptr<Encoder> MakeEncoder(const TranscodeRequest& request, int sampleRate) {
    switch (request.format) {
        case OutputFormat::Mp2: return MakeMp2Encoder(request, sampleRate);
        case OutputFormat::Mp3: return MakeMp3Encoder(request, sampleRate);
        case OutputFormat::Ac3: return MakeAc3Encoder(request, sampleRate);
    }
    throw TranscodeError("unknown output format");
}

// Prints "Progress: N%" each time another whole per cent of the input is
// done, for a caller that shows a progress bar.
class ProgressMeter {
public:
    ProgressMeter(std::uint64_t totalFrames, std::ostream& out) : totalFrames_(totalFrames), out_(out) {}

    void Advance(std::uint64_t frames) {
        doneFrames_ += frames;
        const int percent = totalFrames_ == 0 ? 100 : static_cast<int>(doneFrames_ * 100 / totalFrames_);
        if (percent > lastShown_) {
            lastShown_ = percent;
            out_ << "Progress: " << percent << "%" << std::endl;
        }
    }

private:
    std::uint64_t totalFrames_;
    std::uint64_t doneFrames_ = 0;
    int lastShown_ = 0;
    std::ostream& out_;
};

// Reads the sample data block by block, in fixed memory whatever its length.
void EncodeSampleData(const TranscodeRequest& request, WaveInput& input, std::uint64_t totalFrames, Encoder& encoder,
                      OutputFile& output, std::ostream& progress) {
    std::vector<std::int16_t> samples(kMaxFramesPerCall * 2);
    ProgressMeter meter(totalFrames, progress);
    std::uint64_t remainingFrames = totalFrames;
    try {
        input.file.SeekTo(input.dataOffset);
        while (remainingFrames > 0) {
            const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(remainingFrames, kMaxFramesPerCall));
            input.file.ReadExactly(samples.data(), frames * kBytesPerFrame);
            encoder.Encode(samples.data(), frames, output);
            remainingFrames -= frames;
            meter.Advance(frames);
        }
    } catch (const SondrelError& error) {
        FailOnInput(request, error);
    }
    if (totalFrames == 0) meter.Advance(0);
}

}  // namespace

void Transcode(const TranscodeRequest& request, std::ostream& progress) {
    WaveInput input = OpenInput(request);
    const int sampleRate = input.header.sampleRate;
    if (const auto problem = EncodingProblem(request.format, sampleRate, request.bitrateKbps)) {
        throw TranscodeError(*problem);
    }
    RefuseOutputOverInput(request);
    RefuseReadOnlyOutput(request);
    std::unique_ptr<Encoder> encoder = MakeEncoder(request, sampleRate);
    const std::uint64_t totalFrames = CountFrames(input);

    OutputFile output(request.outputFileName);
    progress << "Encoding '" << request.inputFileName << "' to " << FormatName(request.format) << " at "
             << request.bitrateKbps << " kbps, " << sampleRate << " Hz: '" << request.outputFileName << "'"
             << std::endl;

    EncodeSampleData(request, input, totalFrames, *encoder, output, progress);
    encoder->Finish(output);
    output.Commit();
    progress << "Done." << std::endl;
}
