#include "dsp/true_peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace {

// The limiter looks at the signal in chunks of this many frames.
constexpr std::size_t kChunkFrames = 16;
// How far ahead it looks: the gain comes down smoothly over this time
// before a peak.
constexpr double kLookAheadSeconds = 0.005;
// How fast the gain returns once a peak has passed.
constexpr double kReleaseSeconds = 0.1;
// Kept below the ceiling, for what the smooth gain adds between samples.
constexpr double kMarginDb = 0.05;

}  // namespace

TruePeakLimiter::TruePeakLimiter(int channels, std::int32_t sampleRate, double gain, double ceiling)
    : channels_(channels),
      gain_(gain),
      ceiling_(ceiling * std::pow(10.0, -kMarginDb / 20.0)),
      lookAheadChunks_(static_cast<std::size_t>(std::ceil(kLookAheadSeconds * sampleRate / kChunkFrames))),
      releasePerChunk_(1.0 - std::exp(-static_cast<double>(kChunkFrames) / (kReleaseSeconds * sampleRate))),
      meter_(channels, sampleRate),
      nextHeld_(-static_cast<std::int64_t>(lookAheadChunks_) - 1) {}

void TruePeakLimiter::Process(const double* input, std::size_t frames, std::vector<double>& output) {
    meter_.Add(input, frames, framePeaks_);
    const auto width = static_cast<std::size_t>(channels_);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        filling_.samples.insert(filling_.samples.end(), input + frame * width, input + (frame + 1) * width);
        if (filling_.samples.size() == kChunkFrames * width) {
            waiting_.push_back(std::move(filling_));
            filling_ = Chunk{};
        }
    }
    Analyse();
    EmitReady(output, false);
}

void TruePeakLimiter::Finish(std::vector<double>& output) {
    if (!filling_.samples.empty()) waiting_.push_back(std::move(filling_));
    filling_ = Chunk{};
    meter_.Finish(framePeaks_);
    Analyse();
    EmitReady(output, true);
}

// The meter gives the true peak of each frame in order, a little after the
// frame came in: each chunk takes its frames' peaks once all are there.
void TruePeakLimiter::Analyse() {
    const auto width = static_cast<std::size_t>(channels_);
    std::size_t taken = 0;
    while (analysed_ - firstWaiting_ < static_cast<std::int64_t>(waiting_.size())) {
        Chunk& chunk = waiting_[static_cast<std::size_t>(analysed_ - firstWaiting_)];
        const std::size_t frames = chunk.samples.size() / width;
        if (framePeaks_.size() - taken < frames) break;
        const auto first = framePeaks_.begin() + static_cast<std::ptrdiff_t>(taken);
        const double peak = *std::max_element(first, first + static_cast<std::ptrdiff_t>(frames)) * gain_;
        chunk.allowed = peak > ceiling_ ? ceiling_ / peak : 1.0;
        taken += frames;
        ++analysed_;
    }
    framePeaks_.erase(framePeaks_.begin(), framePeaks_.begin() + static_cast<std::ptrdiff_t>(taken));
}

// Before the first chunk and after the last the signal allows any gain.
double TruePeakLimiter::AllowedAt(std::int64_t chunk) const {
    if (chunk < firstWaiting_ || chunk >= analysed_) return 1.0;
    return waiting_[static_cast<std::size_t>(chunk - firstWaiting_)].allowed;
}

// For each chunk s in turn: the least gain that the chunks from s to
// s + look-ahead + 2 allow, let rise no faster than the release allows; the
// gain of chunk c is the mean of these over c - look-ahead ... c, so it is
// at most what chunks c to c + 2 allow, and the gain glides from chunk to
// chunk.
void TruePeakLimiter::EmitReady(std::vector<double>& output, bool finishing) {
    const auto span = static_cast<std::int64_t>(lookAheadChunks_);
    const auto width = static_cast<std::size_t>(channels_);
    while (nextHeld_ < analysed_ && (finishing || nextHeld_ + span + 2 < analysed_)) {
        double least = 1.0;
        for (std::int64_t chunk = nextHeld_; chunk <= nextHeld_ + span + 2; ++chunk) {
            least = std::min(least, AllowedAt(chunk));
        }
        const double held = std::min(least, lastHeld_ + (1.0 - lastHeld_) * releasePerChunk_);
        lastHeld_ = held;
        heldGains_.push_back(held);
        smoothedSum_ += held;
        if (heldGains_.size() > lookAheadChunks_ + 1) {
            smoothedSum_ -= heldGains_.front();
            heldGains_.pop_front();
        }
        const double smoothed = smoothedSum_ / static_cast<double>(lookAheadChunks_ + 1);
        if (nextHeld_ >= 0) {
            // Chunk nextHeld_ goes out, its gain gliding from the last one's.
            const Chunk& chunk = waiting_.front();
            const std::size_t frames = chunk.samples.size() / width;
            for (std::size_t frame = 0; frame < frames; ++frame) {
                const double glide = static_cast<double>(frame + 1) / static_cast<double>(frames);
                const double gain = previousGain_ + (smoothed - previousGain_) * glide;
                for (std::size_t channel = 0; channel < width; ++channel) {
                    output.push_back(chunk.samples[frame * width + channel] * gain_ * gain);
                }
                if (gain < 0.99999) ++limitedFrames_;
                deepest_ = std::min(deepest_, gain);
            }
            frames_ += frames;
            waiting_.pop_front();
            ++firstWaiting_;
        }
        previousGain_ = smoothed;
        ++nextHeld_;
    }
}

double TruePeakLimiter::LimitedShare() const {
    return frames_ == 0 ? 0.0 : static_cast<double>(limitedFrames_) / static_cast<double>(frames_);
}

double TruePeakLimiter::DeepestReductionDb() const {
    return 20.0 * std::log10(deepest_);
}
