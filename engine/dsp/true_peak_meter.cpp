#include "dsp/true_peak_meter.h"

#include <algorithm>
#include <cmath>

#include "dsp/band_limited_resampler.h"

namespace {

std::size_t OversamplingFactor(std::int32_t sampleRate) {
    if (sampleRate < 96000) return 4;
    if (sampleRate < 192000) return 2;
    return 1;
}

}  // namespace

TruePeakMeter::TruePeakMeter(int channels, std::int32_t sampleRate)
    : channels_(static_cast<std::size_t>(channels)), factor_(OversamplingFactor(sampleRate)) {
    if (factor_ > 1) oversampler_ = MakeBandLimitedResampler(1.0 / static_cast<double>(factor_), channels);
}

void TruePeakMeter::Add(const double* samples, std::size_t frames, std::vector<double>& framePeaks) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double peak = 0.0;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            peak = std::max(peak, std::fabs(samples[frame * channels_ + channel]));
        }
        samplePeaks_.push_back(peak);
    }
    oversampled_.clear();
    if (oversampler_) {
        oversampler_->Process(samples, frames, oversampled_);
    } else {
        oversampled_.assign(samples, samples + frames * channels_);
    }
    Collect(framePeaks);
}

void TruePeakMeter::Finish(std::vector<double>& framePeaks) {
    oversampled_.clear();
    if (oversampler_) oversampler_->Finish(oversampled_);
    Collect(framePeaks);
    // The last frame has its own point only: nothing follows it.
    if (pointsSeen_ > 0) TakeFrame(framePeaks);
}

// The oversampled frames lie at input positions 0, 1 / factor, 2 / factor,
// ...: each run of `factor_` of them belongs to one input frame.
void TruePeakMeter::Collect(std::vector<double>& framePeaks) {
    for (std::size_t at = 0; at < oversampled_.size(); at += channels_) {
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            framePeak_ = std::max(framePeak_, std::fabs(oversampled_[at + channel]));
        }
        if (++pointsSeen_ == factor_) TakeFrame(framePeaks);
    }
}

void TruePeakMeter::TakeFrame(std::vector<double>& framePeaks) {
    framePeaks.push_back(std::max(framePeak_, samplePeaks_.front()));
    samplePeaks_.pop_front();
    pointsSeen_ = 0;
    framePeak_ = 0.0;
}
