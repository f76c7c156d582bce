#include "dsp/time_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/errors.h"
#include "base/parallel.h"
#include "dsp/band_limited_resampler.h"

namespace {

using RubberBand::RubberBandStretcher;

// Rubber Band's offline mode pads the start on its own, and the first
// transient comes out weak: the R3 engine puts events up to a millisecond or
// so before their place, and what falls before the start of the output is
// cut. So each stretcher is primed with the silence that Rubber Band prefers
// at the start of a real-time stream (asked of a real-time stretcher: an
// offline one answers 0), and its output is taken from this long before the
// place of the input's first frame: every event lands this much later than
// the stretcher would put it, which keeps the first one whole.
constexpr double kLeadSeconds = 0.001;

std::size_t PreferredStartPad(std::size_t sampleRate, double timeRatio) {
    const RubberBandStretcher realTime(
        sampleRate, 1, RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner, timeRatio,
        1.0);
    return realTime.getPreferredStartPad();
}

// Each channel has a stretcher of its own (Rubber Band's R3 engine treats
// the channels of one stretcher apart anyway, and has no threads of its
// own): the channels are stretched side by side on the machine's cores.
class PitchKeepingSpeedChange final : public SpeedChange {
    // The stretcher keeps its timing best when it is given its input a
    // little at a time, as it would get it in real time.
    static constexpr std::size_t kChunkFrames = 4096;

public:
    PitchKeepingSpeedChange(double timeRatio, double rateStep, double totalStep, int channels, std::int32_t sampleRate,
                            std::uint64_t expectedInputFrames)
        : totalStep_(totalStep),
          channels_(static_cast<std::size_t>(channels)),
          lanes_(channels_),
          team_(UsefulThreads(channels_)) {
        const auto rate = static_cast<std::size_t>(std::max(sampleRate, 1));
        std::size_t startPad = 0;
        try {
            startPad = PreferredStartPad(rate, timeRatio);
            for (Lane& lane : lanes_) {
                lane.stretcher = std::make_unique<RubberBandStretcher>(
                    rate, 1, RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner,
                    timeRatio, 1.0);
                lane.stretcher->setExpectedInputDuration(static_cast<std::size_t>(expectedInputFrames) + startPad);
            }
        } catch (const std::exception& error) {
            throw SondrelError(std::string("The time stretcher could not be set up: ") + error.what());
        }
        if (rateStep != 1.0) rateChange_ = MakeBandLimitedResampler(rateStep, channels);
        const double padOut = static_cast<double>(startPad) * timeRatio - kLeadSeconds * static_cast<double>(rate);
        primingFrames_ = static_cast<std::size_t>(std::max(0.0, std::round(padOut)));
        const std::vector<double> silence(startPad * channels_, 0.0);
        Stretch(silence.data(), startPad, false);
    }

    void Process(const double* input, std::size_t frames, std::vector<double>& output) override {
        inputFrames_ += frames;
        Stretch(input, frames, false);
        Emit(output);
    }

    void Finish(std::vector<double>& output) override {
        const std::size_t before = output.size();
        Stretch(nullptr, 0, true);
        Emit(output);
        if (rateChange_) {
            std::vector<double> tail;
            rateChange_->Finish(tail);
            Append(output, tail);
        }
        // Exactly the linear interpolation's length: a few frames more or
        // less at the very end.
        const std::uint64_t expected = LinearOutputFrames(inputFrames_, totalStep_);
        if (emitted_ > expected) {
            const std::size_t surplus =
                std::min<std::size_t>(emitted_ - expected, (output.size() - before) / channels_);
            output.resize(output.size() - surplus * channels_);
        } else {
            output.insert(output.end(), (expected - emitted_) * channels_, 0.0);
        }
    }

private:
    struct Lane {
        std::unique_ptr<RubberBandStretcher> stretcher;
        std::vector<float> input;
        std::vector<float> stretched;  // taken from the stretcher, not yet handed on
    };

    // Hands each channel's frames to its stretcher (none and `final` at the
    // end) and takes all it has ready.
    void Stretch(const double* input, std::size_t frames, bool final) {
        team_.Run(lanes_.size(), [&](std::size_t channel) {
            Lane& lane = lanes_[channel];
            try {
                std::size_t start = 0;
                do {
                    const std::size_t count = std::min(kChunkFrames, frames - start);
                    lane.input.resize(count);
                    for (std::size_t frame = 0; frame < count; ++frame) {
                        lane.input[frame] = static_cast<float>(input[(start + frame) * channels_ + channel] / 32768.0);
                    }
                    const float* pointer = lane.input.data();
                    start += count;
                    lane.stretcher->process(&pointer, count, final && start >= frames);
                    for (int ready = lane.stretcher->available(); ready > 0; ready = lane.stretcher->available()) {
                        const std::size_t at = lane.stretched.size();
                        lane.stretched.resize(at + static_cast<std::size_t>(ready));
                        float* into = lane.stretched.data() + at;
                        const std::size_t got = lane.stretcher->retrieve(&into, static_cast<std::size_t>(ready));
                        lane.stretched.resize(at + got);
                    }
                } while (start < frames);
            } catch (const std::exception& error) {
                throw SondrelError(std::string("The time stretcher failed: ") + error.what());
            }
        });
    }

    // Hands on the frames every channel has, through the rate change when
    // there is one.
    void Emit(std::vector<double>& output) {
        std::size_t frames = lanes_.front().stretched.size();
        for (const Lane& lane : lanes_) frames = std::min(frames, lane.stretched.size());
        const std::size_t dropped = std::min(frames, primingFrames_);
        for (Lane& lane : lanes_) {
            lane.stretched.erase(lane.stretched.begin(), lane.stretched.begin() + static_cast<std::ptrdiff_t>(dropped));
        }
        primingFrames_ -= dropped;
        frames -= dropped;
        interleaved_.resize(frames * channels_);
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            std::vector<float>& stretched = lanes_[channel].stretched;
            for (std::size_t frame = 0; frame < frames; ++frame) {
                interleaved_[frame * channels_ + channel] = static_cast<double>(stretched[frame]) * 32768.0;
            }
            stretched.erase(stretched.begin(), stretched.begin() + static_cast<std::ptrdiff_t>(frames));
        }
        if (rateChange_) {
            std::vector<double> resampled;
            rateChange_->Process(interleaved_.data(), frames, resampled);
            Append(output, resampled);
        } else {
            Append(output, interleaved_);
        }
    }

    void Append(std::vector<double>& output, const std::vector<double>& frames) {
        output.insert(output.end(), frames.begin(), frames.end());
        emitted_ += frames.size() / channels_;
    }

    double totalStep_;
    std::size_t channels_;
    std::vector<Lane> lanes_;
    ThreadTeam team_;
    std::unique_ptr<SpeedChange> rateChange_;
    std::vector<double> interleaved_;
    std::uint64_t inputFrames_ = 0;
    std::uint64_t emitted_ = 0;      // frames handed on so far
    std::size_t primingFrames_ = 0;  // what the priming silence became, still to drop
};

}  // namespace

std::unique_ptr<SpeedChange> MakePitchKeepingSpeedChange(double timeRatio, double rateStep, double totalStep,
                                                         int channels, std::int32_t sampleRate,
                                                         std::uint64_t expectedInputFrames) {
    return std::make_unique<PitchKeepingSpeedChange>(timeRatio, rateStep, totalStep, channels, sampleRate,
                                                     expectedInputFrames);
}
