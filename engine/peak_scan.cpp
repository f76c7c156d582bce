#include "peak_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/errors.h"
#include "base/float_check.h"
#include "dsp/channel_mix.h"
#include "io/audio_input.h"
#include "io/block_reader.h"
#include "read_to_end.h"

namespace {

// The lowest and highest left ([0]) and right ([1]) sample of some frames;
// 0 and 0 for none.
struct SampleRange {
    std::int16_t lowest[2] = {0, 0};
    std::int16_t highest[2] = {0, 0};
};

// The lowest and highest samples of the frames from `first` on.
void AddRemainingFrames(const StereoFrame* frames, std::size_t first, std::size_t count, SampleRange& range) {
    for (std::size_t j = first; j < count; ++j) {
        range.lowest[0] = std::min(range.lowest[0], frames[j].left);
        range.highest[0] = std::max(range.highest[0], frames[j].left);
        range.lowest[1] = std::min(range.lowest[1], frames[j].right);
        range.highest[1] = std::max(range.highest[1], frames[j].right);
    }
}

#if defined(__SSE2__)
// Eight samples, four frames, at a time: left samples in the even lanes,
// right in the odd.
SampleRange RangeOfFrames(const StereoFrame* frames, std::size_t count) {
    constexpr std::size_t kFramesPerVector = 4;
    __m128i lowest = _mm_setzero_si128();
    __m128i highest = _mm_setzero_si128();
    std::size_t j = 0;
    for (; j + kFramesPerVector <= count; j += kFramesPerVector) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + j));
        lowest = _mm_min_epi16(lowest, samples);
        highest = _mm_max_epi16(highest, samples);
    }
    std::int16_t lanes[2][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0]), lowest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1]), highest);
    SampleRange range;
    for (std::size_t lane = 0; lane < 8; ++lane) {
        range.lowest[lane % 2] = std::min(range.lowest[lane % 2], lanes[0][lane]);
        range.highest[lane % 2] = std::max(range.highest[lane % 2], lanes[1][lane]);
    }
    AddRemainingFrames(frames, j, count, range);
    return range;
}
#else
SampleRange RangeOfFrames(const StereoFrame* frames, std::size_t count) {
    SampleRange range;
    AddRemainingFrames(frames, 0, count, range);
    return range;
}
#endif

// The peaks of the signal as the conversion mixes it (the stereo downmix, or
// every channel kept), for any input. With more than two channels kept,
// every factor is that of the loudest channel.
void ScanMixedPeaks(AudioInput& input, const ConversionSettings& settings, PeakLevels& peaks, ConversionHost& host) {
    const ChannelMix mix =
        ConversionMix(input.Format().speakers, settings.keepChannels, settings.centreDb, settings.surroundDb);
    const auto width = static_cast<std::size_t>(mix.outputs);
    std::vector<double> mixed(kSampleBlockFrames * width);
    std::vector<double> highest(width, 0.0);
    ReadToEnd(input, host, [&](const double* read, std::size_t frames) {
        ApplyChannelMix(mix, read, frames, mixed.data());
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < width; ++channel) {
                highest[channel] = std::max(highest[channel], std::fabs(mixed[frame * width + channel]));
            }
        }
    });

    const double loudest = *std::max_element(highest.begin(), highest.end());
    const double left = width == 2 ? highest[0] : loudest;
    const double right = width == 2 ? highest[1] : loudest;
    // The integer peaks are what the window would show; the factors come
    // from the exact ones.
    peaks.peakLeft = static_cast<std::int32_t>(std::ceil(std::min(left, 2147483647.0)));
    peaks.peakRight = static_cast<std::int32_t>(std::ceil(std::min(right, 2147483647.0)));
    peaks.peakMax = std::max(peaks.peakLeft, peaks.peakRight);
    if (left > 0.0) peaks.factorLeft = 32767.0 / left;
    if (right > 0.0) peaks.factorRight = 32767.0 / right;
    if (loudest > 0.0) peaks.factorMax = 32767.0 / loudest;
}

}  // namespace

void ScanPeaks(const std::string& inputFileName, PeakLevels& peaks, ConversionHost& host) {
    ScanPeaks(inputFileName, ConversionSettings{}, peaks, host);
}

void ScanPeaks(const std::string& inputFileName, const ConversionSettings& settings, PeakLevels& peaks,
               ConversionHost& host) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(inputFileName, settings.input);
    if (!IsSixteenBitContent(input->Format())) {
        ScanMixedPeaks(*input, settings, peaks, host);
        return;
    }

    peaks.peakLeft = 0;
    peaks.peakRight = 0;
    std::vector<StereoFrame> block(kBlockFrames);
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = input->ReadStereoBlock(block.data());
        const SampleRange range = RangeOfFrames(block.data(), frames);
        peaks.peakLeft = std::max(
            {peaks.peakLeft, static_cast<std::int32_t>(range.highest[0]), -static_cast<std::int32_t>(range.lowest[0])});
        peaks.peakRight = std::max({peaks.peakRight, static_cast<std::int32_t>(range.highest[1]),
                                    -static_cast<std::int32_t>(range.lowest[1])});
        host.ReportProgress(input->Progress());
    } while (!input->Finished());

    peaks.peakMax = peaks.peakRight > peaks.peakLeft ? peaks.peakRight : peaks.peakLeft;
    // A silent channel keeps the factor of an earlier scan: its samples are
    // all 0, so whatever gain it gets changes nothing.
    if (peaks.peakLeft > 0) peaks.factorLeft = 32767.0 / peaks.peakLeft;
    if (peaks.peakRight > 0) peaks.factorRight = 32767.0 / peaks.peakRight;
    if (peaks.peakMax > 0) peaks.factorMax = 32767.0 / peaks.peakMax;
}

Gains ChooseGains(const ConversionSettings& settings, const PeakLevels& peaks) {
    if (!settings.modifyVolume) return {1.0, 1.0};
    const double percentLeft = settings.percentLR;
    const double percentRight = settings.lockLR ? percentLeft : settings.percentR;
    double factorLeft = 1.0;
    double factorRight = 1.0;
    if (settings.normalise) {
        factorLeft = settings.lockLR ? peaks.factorMax : peaks.factorLeft;
        factorRight = settings.lockLR ? peaks.factorMax : peaks.factorRight;
    }
    // The percentage is multiplied by the factor first, then divided by 100.
    return {CheckedResult(percentLeft * factorLeft) / 100.0, CheckedResult(percentRight * factorRight) / 100.0};
}
