#include "conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/errors.h"
#include "base/float_check.h"
#include "dsp/compressor.h"
#include "dsp/speed_change.h"
#include "float_conversion.h"
#include "io/audio_input.h"
#include "io/block_reader.h"
#include "io/output_target.h"
#include "io/replacing_file.h"
#include "io/wave_header.h"
#include "io/wave_metadata.h"
#include "io/wave_writer.h"
#include "step_ratio.h"

namespace {

// One block of 32,768 frames yields at most four output frames per input
// frame at the smallest step, and the last block may add the end-of-file frame.
constexpr std::size_t kOutputBlockFrames = 4 * kBlockFrames + 1;

constexpr std::int64_t kLoudest = 32767;
constexpr std::int16_t kLoudestNegative = -32767;

std::int16_t Clip(std::int64_t sample) {
    return static_cast<std::int16_t>(std::clamp(sample, -kLoudest, kLoudest));
}

// The run's state: where the next output frame lies and what the previous
// block left behind.
struct RunState {
    std::uint64_t k = 1;           // number of the next output frame
    double t = 1.0;                // its position in input frames, 1.0 being the first
    std::uint64_t base = 0;        // input frames in the blocks before this one
    StereoFrame savedFrame{0, 0};  // the last input frame read so far
    double envelopeDb = kEnvelopeStartDb;
    ClipCount clipping;
};

constexpr double kClipBound = 32767.0;

// Whether a gain can take a sample beyond the clipping bound: interpolation
// stays between two samples, so at gains up to 1 only -32768 could, which
// is no overshoot.
bool GainsCanClip(const Gains& gains) {
    return std::fabs(gains.left) > 1.0 || std::fabs(gains.right) > 1.0;
}

struct RunParameters {
    double step;
    Gains gains;
    bool compressing;
    const DrcCurve* curve;
};

// Any 16-bit sample times a gain below this stays far inside 64 bits.
constexpr double kSafeGain = 1e14;

// Adding and taking away 1.5 x 2^52 leaves a double of magnitude below 2^51
// rounded to an integer, halfway values to even, as the processor rounds by
// default; plain arithmetic, so a loop of it can be vectorised.
constexpr double kRoundingShift = 6755399441055744.0;

// Clip(RoundNearestEven(value)) for a finite value. Rounding keeps the order
// of values and leaves +-32767 as they are, so clipping first gives the same.
inline std::int16_t RoundAndClip(double value) {
    const double clipped = std::min(std::max(value, -32767.0), 32767.0);
    return static_cast<std::int16_t>((clipped + kRoundingShift) - kRoundingShift);
}

// Any 16-bit sample times a gain below this stays inside 32 bits.
constexpr double kModerateGain = 65535.0;

// RoundAndClip for |value| < 2^31: rounded as a double, then clipped as an
// integer, so a loop of it has no branch and can be vectorised.
inline std::int16_t RoundModerateAndClip(double value) {
    const auto rounded = static_cast<std::int32_t>((value + kRoundingShift) - kRoundingShift);
    const std::int32_t low = rounded < -32767 ? -32767 : rounded;
    return static_cast<std::int16_t>(low > 32767 ? 32767 : low);
}

// At step 1.0 every position is a whole frame: output frame j of a block is
// input frame j times the gains, n frames for n, and the end-of-file frame
// never follows, since the next position lies a whole step beyond the last
// frame. Only for safe gains and no compression.
std::size_t CopyBlockAtStepOne(const StereoFrame* block, std::size_t n, RunState& state, const Gains& gains,
                               StereoFrame* output) {
    if (gains.left == 1.0 && gains.right == 1.0) {
        for (std::size_t j = 0; j < n; ++j) {
            output[j].left = std::max(block[j].left, kLoudestNegative);
            output[j].right = std::max(block[j].right, kLoudestNegative);
        }
    } else if (std::fabs(gains.left) < kModerateGain && std::fabs(gains.right) < kModerateGain) {
        const double gainLeft = gains.left;
        const double gainRight = gains.right;
        for (std::size_t j = 0; j < n; ++j) {
            output[j].left = RoundModerateAndClip(block[j].left * gainLeft);
            output[j].right = RoundModerateAndClip(block[j].right * gainRight);
        }
    } else {
        const double gainLeft = gains.left;
        const double gainRight = gains.right;
        for (std::size_t j = 0; j < n; ++j) {
            output[j].left = RoundAndClip(block[j].left * gainLeft);
            output[j].right = RoundAndClip(block[j].right * gainRight);
        }
    }
    if (GainsCanClip(gains)) {
        for (std::size_t j = 0; j < n; ++j) {
            state.clipping.Add(block[j].left * gains.left, kClipBound);
            state.clipping.Add(block[j].right * gains.right, kClipBound);
        }
    }
    if (n >= 1) state.savedFrame = block[n - 1];
    state.base += n;
    state.k += n;
    state.t = static_cast<double>(state.k - 1) + 1.0;
    return n;
}

// The frames of a block as the resampler sees them: frames[0] is the saved
// frame, the last of the previous block, at position 0; frames[1] to
// frames[n] are the block's own, and frames[n + 1] is room that holds any
// frame. So frame i is at frames[i] for every position, and a position
// between the two blocks needs no special case.

// Positions within 1e-6 of a frame take that frame as it is. Interpolating
// with a fraction of 0 gives the same value: (b - a) x 0 + a is a, or a zero
// of either sign when a is 0, which rounds to the same 0.
inline double FractionUsed(double f) {
    return std::fabs(f) < 1e-6 ? 0.0 : f;
}

// Ends a block: keeps its last frame for the next one and appends the
// end-of-file frame after the last block when the next position would lie
// less than half a step beyond the last input frame. u is the next position.
std::size_t FinishBlock(const StereoFrame* frames, std::size_t n, RunState& state, const RunParameters& run,
                        StereoFrame* output, std::size_t produced, double t, double u, bool lastBlock) {
    state.k += produced;
    state.t = t;
    if (n >= 1) state.savedFrame = frames[n];
    state.base += n;
    if (lastBlock && (u - static_cast<double>(n)) / run.step < 0.5) {
        const std::int64_t left = RoundToInteger(state.savedFrame.left * run.gains.left);
        const std::int64_t right = RoundToInteger(state.savedFrame.right * run.gains.right);
        state.clipping.Add(static_cast<double>(left), kClipBound);
        state.clipping.Add(static_cast<double>(right), kClipBound);
        output[produced++] = {Clip(left), Clip(right)};
        ++state.k;
    }
    return produced;
}

// Makes the output frames of one block; returns how many. Sample values can
// only overflow the rounding when a gain is absurdly large, so the check is
// made per sample only then (kCheckedRounding).
template <bool kCompressing, bool kCheckedRounding>
std::size_t ResampleBlock(const StereoFrame* frames, std::size_t n, RunState& state, const RunParameters& run,
                          StereoFrame* output, bool lastBlock) {
    const double step = run.step;
    const double gainLeft = run.gains.left;
    const double gainRight = run.gains.right;
    const double frameCount = static_cast<double>(n);
    const double base = static_cast<double>(state.base);
    double envelopeDb = state.envelopeDb;
    ClipCount clipping;
    // k - 1 of the next output frame, exact as a double below 2^53.
    double frameIndex = static_cast<double>(state.k - 1);
    double t = state.t;
    double u = t - base;
    std::size_t produced = 0;
    while (u <= frameCount) {
        const auto i = static_cast<std::int64_t>(u);  // u > 0, so this is its floor
        const double f = FractionUsed(u - static_cast<double>(i));
        // frames[n + 1] is always there; with f 0 its value does not count.
        const StereoFrame a = frames[i];
        const StereoFrame b = frames[i + 1];
        std::int64_t left;
        std::int64_t right;
        if constexpr (kCheckedRounding) {
            left = RoundToInteger((static_cast<double>(b.left - a.left) * f + a.left) * gainLeft);
            right = RoundToInteger((static_cast<double>(b.right - a.right) * f + a.right) * gainRight);
        } else {
            left = RoundNearestEven((static_cast<double>(b.left - a.left) * f + a.left) * gainLeft);
            right = RoundNearestEven((static_cast<double>(b.right - a.right) * f + a.right) * gainRight);
        }
        if constexpr (kCompressing) {
            const CompressedFrame compressed = CompressFrame(left, right, *run.curve, envelopeDb);
            left = compressed.left;
            right = compressed.right;
        }
        clipping.Add(static_cast<double>(left), kClipBound);
        clipping.Add(static_cast<double>(right), kClipBound);
        output[produced++] = {Clip(left), Clip(right)};
        // Each position is computed afresh from k, never by adding up steps.
        frameIndex += 1.0;
        t = frameIndex * step + 1.0;
        u = t - base;
    }
    state.envelopeDb = envelopeDb;
    state.clipping.Add(clipping);
    return FinishBlock(frames, n, state, run, output, produced, t, u, lastBlock);
}

#if defined(__SSE2__)
// How many output frames lie in a block: those from frame k on whose
// positions lie at or before its last frame. Positions only grow with k, as
// each step of their formula keeps the order of its operands, so the frames
// in the block are the first of them; the count is estimated and then put
// right with the exact positions.
std::size_t FramesInBlock(double frameIndex, double step, double base, double frameCount) {
    const auto position = [&](double index) { return (index * step + 1.0) - base; };
    if (!(position(frameIndex) <= frameCount)) return 0;
    double last = std::max(0.0, std::floor((frameCount + base - 1.0) / step - frameIndex));
    while (last > 0.0 && !(position(frameIndex + last) <= frameCount)) last -= 1.0;
    while (position(frameIndex + last + 1.0) <= frameCount) last += 1.0;
    return static_cast<std::size_t>(last) + 1;
}

// The rounded and clipped samples of output frames at fractions f (one lane
// each, 0 taken for within 1e-6) beyond the frames whose pair of samples and
// next pair are in `pairs`: ((b - a) x f + a) x gain, the difference of two
// 16-bit samples being exact in doubles.
// The values that clip, as ClipCount::Add tells them, counted lane by lane.
struct ClipLanes {
    __m128d counts = _mm_setzero_pd();
    __m128d largest = _mm_setzero_pd();

    void Add(__m128d value) {
        const __m128d outside = _mm_or_pd(_mm_cmpge_pd(value, _mm_set1_pd(kClipBound + 0.5)),
                                          _mm_cmplt_pd(value, _mm_set1_pd(-kClipBound - 1.5)));
        counts = _mm_add_pd(counts, _mm_and_pd(outside, _mm_set1_pd(1.0)));
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), value);
        largest = _mm_max_pd(largest, _mm_and_pd(outside, magnitude));
    }
    void AddTo(ClipCount& clipping) const {
        double lanes[2];
        _mm_storeu_pd(lanes, counts);
        clipping.samples += static_cast<std::uint64_t>(lanes[0] + lanes[1]);
        _mm_storeu_pd(lanes, largest);
        clipping.largestRatio = std::max(clipping.largestRatio, std::max(lanes[0], lanes[1]) / kClipBound);
    }
};

template <bool kCounting>
inline __m128i FrameValue(__m128i pair, __m128d f, __m128d gains, ClipLanes& clipping) {
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16);  // a.left a.right b.left b.right
    const __m128d a = _mm_cvtepi32_pd(wide);
    const __m128d b = _mm_cvtepi32_pd(_mm_unpackhi_epi64(wide, wide));
    const __m128d value = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(b, a), f), a), gains);
    if constexpr (kCounting) clipping.Add(value);
    // Clipped in doubles, then rounded by the processor's default rounding
    // (halfway to even): as rounding first and clipping then.
    return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(value, _mm_set1_pd(-32767.0)), _mm_set1_pd(32767.0)));
}

// A frame and the next, from frames[i] on (frames[n + 1] is always there).
inline __m128i PairAt(const StereoFrame* frames, std::int32_t i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frames + i));
}

// ResampleBlock without compression and with safe gains: two output frames
// at once, each with the same operations in the same order as there. With
// kCounting the values that clip are counted.
template <bool kCounting>
std::size_t ResampleBlockClipped(const StereoFrame* frames, std::size_t n, RunState& state, const RunParameters& run,
                                 StereoFrame* output, bool lastBlock) {
    const double step = run.step;
    const double frameCount = static_cast<double>(n);
    const double base = static_cast<double>(state.base);
    const double first = static_cast<double>(state.k - 1);
    const std::size_t count = FramesInBlock(first, step, base, frameCount);

    const __m128d gains = _mm_set_pd(run.gains.right, run.gains.left);
    const __m128d steps = _mm_set1_pd(step);
    const __m128d bases = _mm_set1_pd(base);
    const __m128d nearness = _mm_set1_pd(1e-6);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    __m128d indices = _mm_set_pd(first + 1.0, first);
    ClipLanes clipping;
    std::size_t produced = 0;
    for (; produced + 2 <= count; produced += 2) {
        const __m128d u = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(indices, steps), _mm_set1_pd(1.0)), bases);
        const __m128i i = _mm_cvttpd_epi32(u);  // u > 0, so this is its floor
        __m128d f = _mm_sub_pd(u, _mm_cvtepi32_pd(i));
        f = _mm_and_pd(f, _mm_cmpge_pd(_mm_and_pd(f, magnitude), nearness));  // FractionUsed
        const __m128i earlier =
            FrameValue<kCounting>(PairAt(frames, _mm_cvtsi128_si32(i)), _mm_unpacklo_pd(f, f), gains, clipping);
        const __m128i later = FrameValue<kCounting>(PairAt(frames, _mm_cvtsi128_si32(_mm_srli_si128(i, 4))),
                                                    _mm_unpackhi_pd(f, f), gains, clipping);
        const __m128i both = _mm_unpacklo_epi64(earlier, later);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output + produced), _mm_packs_epi32(both, both));
        indices = _mm_add_pd(indices, _mm_set1_pd(2.0));
    }
    if (produced < count) {
        const double u = ((first + static_cast<double>(produced)) * step + 1.0) - base;
        const auto i = static_cast<std::int32_t>(u);
        const double f = FractionUsed(u - static_cast<double>(i));
        const __m128i value = FrameValue<kCounting>(PairAt(frames, i), _mm_set1_pd(f), gains, clipping);
        const std::int32_t bits = _mm_cvtsi128_si32(_mm_packs_epi32(value, value));
        std::memcpy(&output[produced++], &bits, sizeof bits);
    }
    if constexpr (kCounting) clipping.AddTo(state.clipping);
    // The next position, as the frame-by-frame loop leaves it.
    const double t = (first + static_cast<double>(count)) * step + 1.0;
    return FinishBlock(frames, n, state, run, output, produced, t, t - base, lastBlock);
}
#else
template <bool kCounting>
std::size_t ResampleBlockClipped(const StereoFrame* frames, std::size_t n, RunState& state, const RunParameters& run,
                                 StereoFrame* output, bool lastBlock) {
    return ResampleBlock<false, false>(frames, n, state, run, output, lastBlock);
}
#endif

// frames as ResampleBlock takes them: the saved frame, then the block's n.
std::size_t ResampleAnyBlock(const StereoFrame* frames, std::size_t n, RunState& state, const RunParameters& run,
                             StereoFrame* output, bool lastBlock) {
    const bool safe = std::fabs(run.gains.left) < kSafeGain && std::fabs(run.gains.right) < kSafeGain;
    if (run.compressing) {
        return safe ? ResampleBlock<true, false>(frames, n, state, run, output, lastBlock)
                    : ResampleBlock<true, true>(frames, n, state, run, output, lastBlock);
    }
    if (!safe) return ResampleBlock<false, true>(frames, n, state, run, output, lastBlock);
    if (run.step == 1.0) return CopyBlockAtStepOne(frames + 1, n, state, run.gains, output);
    return GainsCanClip(run.gains) ? ResampleBlockClipped<true>(frames, n, state, run, output, lastBlock)
                                   : ResampleBlockClipped<false>(frames, n, state, run, output, lastBlock);
}

}  // namespace

namespace {

// The run itself. `openOutput` gives the output file at byte 0, empty; it
// is called once the settings have been read, so that a bad text never
// touches the output (and again for each further pass of a loudness
// target).
ConversionResult RunConversion(const std::string& inputFileName, const ConversionSettings& settings,
                               const PeakLevels& peaks, ConversionHost& host, const OutputOpener& openOutput) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(inputFileName, settings.input);
    const StepRatio ratio = ComputeStep(settings, input->Format().sampleRate);
    // The gains are worked out before the output is created, so that one
    // beyond any number leaves an existing file of that name as it was.
    const Gains gains = ChooseGains(settings, peaks);
    if (NeedsFloatPath(input->Format(), settings, ratio)) {
        return ConvertInFloatingPoint(inputFileName, std::move(input), settings, ratio, gains, host, openOutput);
    }

    const DrcCurve curve = CompressorCurve(settings.compressDb);
    const RunParameters run{ratio.step, gains, settings.compress && settings.modifyVolume, &curve};
    OutputLayout layout;
    layout.sampleRate = ratio.sampleRate;
    WaveWriter writer(openOutput(), layout, LinearOutputFrames(input->Format().frames, ratio.step),
                      input->Format().framesExact);

    RunState state;
    host.Repaint();

    // The saved frame, room for one block, and one frame more (see above).
    std::vector<StereoFrame> frames(kBlockFrames + 2);
    std::vector<StereoFrame> outputBlock(kOutputBlockFrames);
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        frames[0] = state.savedFrame;
        const std::size_t n = input->ReadStereoBlock(frames.data() + 1);
        const std::size_t produced =
            ResampleAnyBlock(frames.data(), n, state, run, outputBlock.data(), input->Finished());
        writer.WriteStereoFrames(outputBlock.data(), produced);
        host.ReportProgress(input->Progress());
    } while (!input->Finished());

    writer.Finish();
    ConversionResult result;
    result.framesWritten = writer.FramesWritten();
    result.ratio = ratio;
    result.clipping = state.clipping;
    result.input = input->Report();
    return result;
}

// A device, a pipe, a socket or standard output, written where it stands.
// A loudness target writes more than one pass: those go into a file of
// their own first, and the last one is then copied into the stream.
ConversionResult ConvertIntoStream(const std::string& inputFileName, const std::string& streamName,
                                   const ConversionSettings& settings, const PeakLevels& peaks, ConversionHost& host) {
    if (settings.loudnessTarget) {
        BinaryFile passes = AnonymousFileIn({});
        const ConversionResult result = ConvertFileInto(inputFileName, passes, settings, peaks, host);
        CopyIntoStream(passes, streamName);
        return result;
    }
    std::optional<BinaryFile> stream;
    const ConversionResult result = RunConversion(inputFileName, settings, peaks, host, [&]() -> BinaryFile& {
        if (!stream) stream = OpenStreamOutput(streamName);
        return *stream;
    });
    if (stream) stream->Close();
    return result;
}

// What describes the input, as the output carries it: a WAV file's own
// chunks, its bext time reference moved to the output's timeline; or the
// title and language of a film's track. Nothing when the input cannot say.
std::vector<WaveChunk> CarriedMetadata(const std::string& inputFileName, const ConversionSettings& settings,
                                       const ConversionResult& result) {
    try {
        std::vector<WaveChunk> chunks = ReadWaveMetadata(inputFileName);
        if (!chunks.empty()) {
            for (WaveChunk& chunk : chunks) {
                if (std::string(chunk.id.data(), 4) == "bext") {
                    MoveTimeReference(chunk, result.input.startShiftFrames, result.ratio.step);
                }
            }
            return chunks;
        }
        const std::optional<AudioTrack> track = ChosenTrack(ListAudioTracks(inputFileName), settings.input.track);
        if (!track) return {};
        const WaveChunk info = TrackInfoChunk(track->title, track->language);
        if (info.body.empty()) return {};
        return {info};
    } catch (const SondrelError&) {
        // The conversion has read the input: what it cannot tell of itself
        // is left out.
        return {};
    }
}

}  // namespace

ConversionResult ConvertFile(const std::string& inputFileName, const std::string& wavFileName,
                             const ConversionSettings& settings, const PeakLevels& peaks, ConversionHost& host) {
    const OutputTarget target = ResolveOutput(wavFileName);
    if (target.kind == OutputKind::Stream) {
        return ConvertIntoStream(inputFileName, target.fileName, settings, peaks, host);
    }
    std::optional<ReplacingFile> output;
    const ConversionResult result = RunConversion(inputFileName, settings, peaks, host, [&]() -> BinaryFile& {
        if (!output) {
            RefuseUnreplaceable(target.fileName);
            return output.emplace(target.fileName).File();
        }
        output->File().Truncate(0);
        output->File().SeekTo(0);
        return output->File();
    });
    if (output) {
        if (settings.keepMetadata) AppendWaveChunks(output->File(), CarriedMetadata(inputFileName, settings, result));
        output->Commit();
    }
    return result;
}

ConversionResult ConvertFileInto(const std::string& inputFileName, BinaryFile& output,
                                 const ConversionSettings& settings, const PeakLevels& peaks, ConversionHost& host) {
    return RunConversion(inputFileName, settings, peaks, host, [&]() -> BinaryFile& {
        output.Truncate(0);
        output.SeekTo(0);
        return output;
    });
}
