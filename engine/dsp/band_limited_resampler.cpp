#include "dsp/band_limited_resampler.h"

#include <soxr.h>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/parallel.h"

namespace {

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using SoxrHandle = std::unique_ptr<soxr, SoxrDeleter>;

void Check(soxr_error_t error) {
    if (error != nullptr) throw SondrelError(std::string("The band-limited resampler failed: ") + error);
}

// Resampling: very high quality (28-bit precision), linear phase, flat to
// 91.3% of the lower Nyquist frequency.
soxr_quality_spec_t ResamplingQuality() {
    return soxr_quality_spec(SOXR_VHQ, 0);
}

// Oversampling for true peaks: flat to 99.5% of the Nyquist frequency, so
// that content close to it counts with its peaks; 20-bit precision (120 dB)
// is plenty for a level, and quicker.
soxr_quality_spec_t TruePeakQuality() {
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.passband_end = 0.995;
    return quality;
}

SoxrHandle MakeMonoResampler(double step, const soxr_quality_spec_t& quality) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // Only the ratio of the two rates counts.
    SoxrHandle resampler(soxr_create(step * 48000.0, 48000.0, 1, &error, &io, &quality, &runtime));
    Check(error);
    return resampler;
}

class BandLimitedResampler final : public SpeedChange {
public:
    BandLimitedResampler(double step, int channels, const soxr_quality_spec_t& quality)
        : step_(step),
          channels_(static_cast<std::size_t>(channels)),
          lanes_(channels_),
          team_(UsefulThreads(channels_)) {
        for (Lane& lane : lanes_) lane.resampler = MakeMonoResampler(step, quality);
    }

    void Process(const double* input, std::size_t frames, std::vector<double>& output) override {
        // No input at all would tell libsoxr that the input has ended.
        if (frames == 0) return;
        inputFrames_ += frames;
        // Each lane takes its own channel out of the frames on its own core.
        ForEachLane([&](Lane& lane, std::size_t channel) {
            lane.input.resize(frames);
            for (std::size_t frame = 0; frame < frames; ++frame) lane.input[frame] = input[frame * channels_ + channel];
            Feed(lane, lane.input.data(), frames);
        });
        Collect(output, SIZE_MAX);
    }

    void Finish(std::vector<double>& output) override {
        ForEachLane([&](Lane& lane, std::size_t) { Feed(lane, nullptr, 0); });
        const std::uint64_t expected = LinearOutputFrames(inputFrames_, step_);
        Collect(output, expected > outputFrames_ ? expected - outputFrames_ : 0);
        // A resampler that gave a frame or two fewer than the positions ask
        // for: the last ones are silence, as past the input's end.
        if (outputFrames_ < expected) {
            output.insert(output.end(), (expected - outputFrames_) * channels_, 0.0);
            outputFrames_ = expected;
        }
    }

private:
    struct Lane {
        SoxrHandle resampler;
        std::vector<double> input;
        std::vector<double> output;  // the first `filled` values hold what it gave
        std::size_t filled = 0;
    };

    // The channels side by side on the cores: work(lane, channel).
    template <typename Work>
    void ForEachLane(Work work) {
        team_.Run(lanes_.size(), [&](std::size_t channel) { work(lanes_[channel], channel); });
    }

    // Feeds one channel's frames (none: the end) and keeps all it gives.
    void Feed(Lane& lane, const double* input, std::size_t frames) {
        std::size_t fed = 0;
        for (;;) {
            const std::size_t room = static_cast<std::size_t>((frames - fed) / step_) + 4096;
            // Grown without filling: libsoxr writes what it gives.
            if (lane.output.size() < lane.filled + room) lane.output.resize(2 * (lane.filled + room));
            std::size_t taken = 0;
            std::size_t given = 0;
            Check(soxr_process(lane.resampler.get(), input ? input + fed : nullptr, frames - fed, &taken,
                               lane.output.data() + lane.filled, room, &given));
            lane.filled += given;
            fed += taken;
            // Done when all input is in and the resampler had more room than
            // it used.
            if (fed >= frames && given < room) return;
        }
    }

    // Interleaves what the channels gave, at most `limit` frames; the rest
    // is dropped (only past the end of the output).
    void Collect(std::vector<double>& output, std::uint64_t limit) {
        std::size_t frames = lanes_.front().filled;
        for (const Lane& lane : lanes_) frames = std::min(frames, lane.filled);
        frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit));
        const std::size_t start = output.size();
        output.resize(start + frames * channels_);
        double* interleaved = output.data() + start;
        ForEachLane([&](Lane& lane, std::size_t channel) {
            for (std::size_t frame = 0; frame < frames; ++frame)
                interleaved[frame * channels_ + channel] = lane.output[frame];
            lane.filled = 0;
        });
        outputFrames_ += frames;
    }

    double step_;
    std::size_t channels_;
    std::vector<Lane> lanes_;
    ThreadTeam team_;
    std::uint64_t inputFrames_ = 0;
    std::uint64_t outputFrames_ = 0;
};

}  // namespace

std::unique_ptr<SpeedChange> MakeBandLimitedResampler(double step, int channels) {
    return std::make_unique<BandLimitedResampler>(step, channels, ResamplingQuality());
}

std::unique_ptr<SpeedChange> MakeTruePeakOversampler(int factor, int channels) {
    return std::make_unique<BandLimitedResampler>(1.0 / factor, channels, TruePeakQuality());
}
