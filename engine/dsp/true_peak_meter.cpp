#include "dsp/true_peak_meter.h"

#include <algorithm>
#include <cmath>

#include "dsp/band_limited_resampler.h"

namespace {

std::size_t OversamplingFactor(std::int32_t sampleRate) {
    if (sampleRate <= 48000) return 8;
    if (sampleRate <= 96000) return 4;
    if (sampleRate <= 192000) return 2;
    return 1;
}

// The signal is silent before its first frame and after its last, and rings
// into that silence: the oversampling takes this much of it on each side
// (and so starts cleanly, which it does not at its very first frames).
constexpr std::size_t kEdgeFrames = 64;

}  // namespace

// One channel: its frames' own levels, and the oversampled points that
// measure each frame in turn.
struct TruePeakMeter::Lane {
    std::unique_ptr<SpeedChange> oversampler;  // none at factor 1
    std::vector<double> input;
    std::vector<double> oversampled;
    std::size_t pointsToSkip = 0;  // of the silence before the first frame
    std::vector<double> levels;    // from `nextFrame` on, of the frames not yet measured
    std::size_t nextFrame = 0;
    std::size_t pointsSeen = 0;  // of the frame being measured
    double framePeak = 0.0;
    std::vector<double> measured;  // frame peaks not yet handed on

    void Oversample(const double* samples, std::size_t frames) {
        if (oversampler) {
            oversampler->Process(samples, frames, oversampled);
        } else {
            oversampled.insert(oversampled.end(), samples, samples + frames);
        }
    }

    // Each run of `factor` points (at input positions 0, 1 / factor, ...)
    // belongs to one frame; at the end, the last frame takes all that
    // follow it.
    void Measure(std::size_t factor, bool finishing) {
        std::size_t at = std::min(pointsToSkip, oversampled.size());
        pointsToSkip -= at;
        while (at < oversampled.size() && nextFrame < levels.size()) {
            const bool last = finishing && nextFrame + 1 == levels.size();
            const std::size_t end = last ? oversampled.size() : std::min(oversampled.size(), at + factor - pointsSeen);
            for (; at < end; ++at, ++pointsSeen) framePeak = std::max(framePeak, std::fabs(oversampled[at]));
            if (pointsSeen == factor && !last) TakeFrame();
        }
        if (finishing && nextFrame < levels.size()) TakeFrame();
        oversampled.clear();
    }

    void TakeFrame() {
        measured.push_back(std::max(framePeak, levels[nextFrame++]));
        pointsSeen = 0;
        framePeak = 0.0;
    }
};

TruePeakMeter::TruePeakMeter(int channels, std::int32_t sampleRate)
    : channels_(static_cast<std::size_t>(channels)),
      factor_(OversamplingFactor(sampleRate)),
      lanes_(channels_),
      team_(UsefulThreads(channels_)) {
    if (factor_ == 1) return;
    const std::vector<double> silence(kEdgeFrames, 0.0);
    for (Lane& lane : lanes_) {
        lane.oversampler = MakeTruePeakOversampler(static_cast<int>(factor_), 1);
        lane.Oversample(silence.data(), kEdgeFrames);
        lane.pointsToSkip = kEdgeFrames * factor_;
    }
}

TruePeakMeter::~TruePeakMeter() = default;

void TruePeakMeter::Add(const double* samples, std::size_t frames, std::vector<double>& framePeaks) {
    team_.Run(channels_, [&](std::size_t channel) {
        Lane& lane = lanes_[channel];
        lane.levels.erase(lane.levels.begin(), lane.levels.begin() + static_cast<std::ptrdiff_t>(lane.nextFrame));
        lane.nextFrame = 0;
        lane.input.resize(frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            lane.input[frame] = samples[frame * channels_ + channel];
            lane.levels.push_back(std::fabs(lane.input[frame]));
        }
        lane.Oversample(lane.input.data(), frames);
        lane.Measure(factor_, false);
    });
    HandOn(framePeaks);
}

void TruePeakMeter::Finish(std::vector<double>& framePeaks) {
    team_.Run(channels_, [&](std::size_t channel) {
        Lane& lane = lanes_[channel];
        if (lane.oversampler) {
            const std::vector<double> silence(kEdgeFrames, 0.0);
            lane.Oversample(silence.data(), kEdgeFrames);
            lane.oversampler->Finish(lane.oversampled);
        }
        lane.Measure(factor_, true);
    });
    HandOn(framePeaks);
}

// The frames every channel has measured, each at its loudest channel.
void TruePeakMeter::HandOn(std::vector<double>& framePeaks) {
    std::size_t frames = lanes_.front().measured.size();
    for (const Lane& lane : lanes_) frames = std::min(frames, lane.measured.size());
    const std::size_t first = framePeaks.size();
    framePeaks.resize(first + frames, 0.0);
    for (Lane& lane : lanes_) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
            framePeaks[first + frame] = std::max(framePeaks[first + frame], lane.measured[frame]);
        }
        lane.measured.erase(lane.measured.begin(), lane.measured.begin() + static_cast<std::ptrdiff_t>(frames));
    }
}
