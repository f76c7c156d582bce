#include "conversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "block_reader.h"
#include "errors.h"
#include "float_check.h"
#include "step_ratio.h"
#include "wave_header.h"

namespace {

// One block of 32,768 frames yields at most four output frames per input
// frame at the smallest step, and the last block may add the end-of-file frame.
constexpr std::size_t kOutputBlockFrames = 4 * kBlockFrames + 1;

constexpr std::int64_t kLoudest = 32767;

std::int16_t Clip(std::int64_t sample) {
    return static_cast<std::int16_t>(std::clamp(sample, -kLoudest, kLoudest));
}

// Refuses, before anything is written, an output whose sizes would not fit the
// header's 32-bit fields. Counts the frames the file really holds, so a header
// that states more data than there is (as streaming writers do) is no obstacle.
void CheckOutputFits(const WaveInput& input, double step) {
    const std::uint64_t bytesPresent =
        std::min<std::uint64_t>(input.header.dataSize, input.file.Size() - std::min(input.file.Size(), input.dataOffset));
    const std::uint64_t inputFrames = bytesPresent / 4;
    if (inputFrames == 0) return;
    const double outputFrames = std::floor(static_cast<double>(inputFrames - 1) / step) + 2;  // with end-of-file frame
    if (outputFrames > static_cast<double>(kMaxOutputFrames)) {
        throw SondrelError("The output would be too large for a WAV file (more than 4 GiB of samples)");
    }
}

// The run's state: where the next output frame lies and what the previous
// block left behind.
struct RunState {
    std::uint64_t k = 1;         // number of the next output frame
    double t = 1.0;              // its position in input frames, 1.0 being the first
    std::uint64_t base = 0;      // input frames in the blocks before this one
    StereoFrame savedFrame{0, 0};  // the last input frame read so far
    double envelopeDb = kEnvelopeStartDb;
    std::uint64_t framesWritten = 0;
};

struct RunParameters {
    double step;
    Gains gains;
    bool compressing;
    const DrcCurve* curve;
};

// Any 16-bit sample times a gain below this stays far inside 64 bits.
constexpr double kSafeGain = 1e14;

std::size_t ResampleAnyBlock(const StereoFrame* block, std::size_t n, RunState& state,
                             const RunParameters& run, StereoFrame* output, bool lastBlock);

// Makes the output frames of one block; returns how many. Sample values can
// only overflow the rounding when a gain is absurdly large, so the check is
// made per sample only then (kCheckedRounding).
template <bool kCompressing, bool kCheckedRounding>
std::size_t ResampleBlock(const StereoFrame* block, std::size_t n, RunState& state,
                          const RunParameters& run, StereoFrame* output, bool lastBlock) {
    std::size_t produced = 0;
    const double frameCount = static_cast<double>(n);
    double u = state.t - static_cast<double>(state.base);
    while (u <= frameCount) {
        const auto i = static_cast<std::size_t>(u);  // u > 0, so this is its floor
        const double f = u - static_cast<double>(i);
        // Position 0 lies on the previous block's last frame.
        const StereoFrame a = i == 0 ? state.savedFrame : block[i - 1];
        double left;
        double right;
        if (std::fabs(f) < 1e-6) {
            left = a.left * run.gains.left;
            right = a.right * run.gains.right;
        } else {
            const StereoFrame b = block[i];
            left = (static_cast<double>(b.left - a.left) * f + a.left) * run.gains.left;
            right = (static_cast<double>(b.right - a.right) * f + a.right) * run.gains.right;
        }
        std::int64_t leftSample = kCheckedRounding ? RoundToInteger(left) : RoundNearestEven(left);
        std::int64_t rightSample = kCheckedRounding ? RoundToInteger(right) : RoundNearestEven(right);
        if constexpr (kCompressing) {
            const CompressedFrame compressed = CompressFrame(leftSample, rightSample, *run.curve, state.envelopeDb);
            leftSample = compressed.left;
            rightSample = compressed.right;
        }
        output[produced++] = {Clip(leftSample), Clip(rightSample)};
        ++state.k;
        // Each position is computed afresh from k, never by adding up steps.
        state.t = static_cast<double>(state.k - 1) * run.step + 1.0;
        u = state.t - static_cast<double>(state.base);
    }

    // The last frame of the block is kept: the next block interpolates from it.
    if (n >= 1) state.savedFrame = block[n - 1];
    state.base += n;

    // The end-of-file frame repeats the last input frame when the next
    // position would lie less than half a step beyond it.
    if (lastBlock && (u - frameCount) / run.step < 0.5) {
        output[produced++] = {Clip(RoundToInteger(state.savedFrame.left * run.gains.left)),
                              Clip(RoundToInteger(state.savedFrame.right * run.gains.right))};
        ++state.k;
    }
    return produced;
}

std::size_t ResampleAnyBlock(const StereoFrame* block, std::size_t n, RunState& state,
                             const RunParameters& run, StereoFrame* output, bool lastBlock) {
    const bool safe = std::fabs(run.gains.left) < kSafeGain && std::fabs(run.gains.right) < kSafeGain;
    if (run.compressing) {
        return safe ? ResampleBlock<true, false>(block, n, state, run, output, lastBlock)
                    : ResampleBlock<true, true>(block, n, state, run, output, lastBlock);
    }
    return safe ? ResampleBlock<false, false>(block, n, state, run, output, lastBlock)
                : ResampleBlock<false, true>(block, n, state, run, output, lastBlock);
}

}  // namespace

InputKind ConvertFile(const std::string& inputFileName, const std::string& wavFileName,
                      const ConversionSettings& settings, const PeakLevels& peaks, DrcCurve& curve,
                      ConversionHost& host) {
    std::optional<WaveInput> input = OpenWaveInput(inputFileName);
    if (!input) return InputKind::NotWave;

    const StepRatio ratio = ComputeStep(settings, input->header.sampleRate, host);
    // The percentages are read before the output is created, so a bad one
    // leaves an existing file of that name as it was.
    const RunParameters run{ratio.step, ChooseGains(settings, peaks), settings.compress && settings.modifyVolume,
                            &curve};
    CheckOutputFits(*input, ratio.step);

    BinaryFile output = BinaryFile::CreateForWriting(wavFileName);
    WaveHeader header = MakeOutputHeader(input->header, ratio.sampleRate);
    const auto headerBytes = EncodeWaveHeader(header);
    output.Write(headerBytes.data(), headerBytes.size());

    curve.outputDb[1] = settings.compressDb - 40.0;
    RunState state;
    host.Repaint();

    std::vector<StereoFrame> block(kBlockFrames);
    std::vector<StereoFrame> outputBlock(kOutputBlockFrames);
    BlockReader reader(input->header.dataSize);
    try {
        do {
            const std::size_t n = reader.ReadBlock(input->file, block.data());
            const std::size_t produced =
                ResampleAnyBlock(block.data(), n, state, run, outputBlock.data(), reader.Finished());
            output.Write(outputBlock.data(), produced * sizeof(StereoFrame));
            state.framesWritten += produced;
            host.ReportProgress(reader.Progress());
        } while (!reader.Finished());
    } catch (...) {
        // Leave a valid WAV file of what was converted.
        try {
            FinishOutputHeader(output, header, state.framesWritten);
        } catch (const SondrelError&) {
        }
        throw;
    }

    FinishOutputHeader(output, header, state.framesWritten);
    output.Close();
    input->file.Close();
    return InputKind::Wave;
}
