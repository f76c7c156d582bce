/*
 * Changes the speed of interleaved sample frames while keeping their pitch. Process turns each
 * call's interleaved doubles into planar floats, feeds a Rubber Band offline stretcher in chunks,
 * and collects whatever output it has ready. When the rate step is not 1, a band-limited resampler
 * then changes the rate of the stretched frames. Finish flushes both stages, then trims or pads
 * this call's output so the total frame count equals LinearOutputFrames for the input count and
 * total step. Because Finish sends the stretcher its final flag, every Process call comes before
 * it.
 */
#include "time_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <exception>

#include "band_limited_resampler.h"
#include "errors.h"

namespace {

using RubberBand::RubberBandStretcher;

class PitchKeepingSpeedChange final : public SpeedChange {
    static constexpr std::size_t kChunkFrames = 4096;

public:
    // timeRatio goes to the stretcher as its time ratio with a pitch scale of 1.0, rateStep
    // decides whether a second stage exists, and totalStep is kept only for the length check in
    // Finish.
    PitchKeepingSpeedChange(double timeRatio, double rateStep, double totalStep, int channels,
                            std::int32_t sampleRate, std::uint64_t expectedInputFrames)
        : totalStep_(totalStep), channels_(static_cast<std::size_t>(channels)), planar_(channels_),
          pointers_(channels_) {
        try {
            // A sample rate below 1 is passed as 1, so the stretcher is always built with a
            // positive rate; any exception from building or setting it up is rethrown as a
            // SondrelError naming the time stretcher.
            stretcher_ = std::make_unique<RubberBandStretcher>(
                static_cast<std::size_t>(std::max(sampleRate, 1)), channels_,
                RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
                    RubberBandStretcher::OptionChannelsTogether,
                timeRatio, 1.0);
            stretcher_->setExpectedInputDuration(static_cast<std::size_t>(expectedInputFrames));
        } catch (const std::exception& error) {
            throw SondrelError(std::string("The time stretcher could not be set up: ") + error.what());
        }
        // With a step of exactly 1.0 no resampler is made, and Stretch passes the stretched frames
        // straight through.
        if (rateStep != 1.0) rateChange_ = MakeBandLimitedResampler(rateStep, channels);
    }

    void Process(const double* input, std::size_t frames, std::vector<double>& output) override {
        // Counted once for the whole call, before chunking, so inputFrames_ holds every frame
        // passed in; Finish derives the expected length from it.
        inputFrames_ += frames;
        // The stretcher keeps its timing best when it is given its input a
        // little at a time, as it would get it in real time.
        for (std::size_t start = 0; start < frames; start += kChunkFrames) {
            // For example, 10000 frames go in as chunks of 4096, 4096 and 1808.
            const std::size_t count = std::min(kChunkFrames, frames - start);
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                planar_[channel].resize(count);
                for (std::size_t frame = 0; frame < count; ++frame) {
                    // Samples are divided by 32768 on the way in and multiplied by 32768 again
                    // when retrieved in Stretch, so the output keeps the input's scale.
                    planar_[channel][frame] =
                        static_cast<float>(input[(start + frame) * channels_ + channel] / 32768.0);
                }
                // Refreshed for every chunk, since resize may move a channel's buffer.
                pointers_[channel] = planar_[channel].data();
            }
            Stretch(count, false, output);
        }
    }

    void Finish(std::vector<double>& output) override {
        const std::size_t before = output.size();
        Stretch(0, true, output);
        if (rateChange_) {
            stretched_.clear();
            rateChange_->Finish(stretched_);
            Append(output, stretched_);
        }
        // Exactly the linear interpolation's length: a few frames more or
        // less at the very end.
        const std::uint64_t expected = LinearOutputFrames(inputFrames_, totalStep_);
        if (emitted_ > expected) {
            // Only frames appended by this call can be cut. With 1000 expected, 1003 emitted and
            // just 2 frames appended here, 2 frames are removed.
            const std::size_t surplus = std::min<std::size_t>(emitted_ - expected, (output.size() - before) / channels_);
            output.resize(output.size() - surplus * channels_);
        } else {
            // When fewer frames came out, silent frames fill the gap: 997 emitted against 1000
            // expected appends 3 frames of zeros.
            output.insert(output.end(), (expected - emitted_) * channels_, 0.0);
        }
    }

private:
    // Hands the stretcher its input (none and `final` at the end) and takes
    // all it has ready, through the rate change when there is one.
    void Stretch(std::size_t frames, bool final, std::vector<double>& output) {
        try {
            stretcher_->process(pointers_.data(), frames, final);
            stretched_.clear();
            // available() is asked again after each retrieve, and the loop ends once it reports
            // zero or less.
            for (int ready = stretcher_->available(); ready > 0; ready = stretcher_->available()) {
                for (std::size_t channel = 0; channel < channels_; ++channel) {
                    retrieved_[channel].resize(static_cast<std::size_t>(ready));
                    retrievedPointers_[channel] = retrieved_[channel].data();
                }
                // got may be smaller than ready, so only got frames are interleaved back.
                const std::size_t got = stretcher_->retrieve(retrievedPointers_.data(), static_cast<std::size_t>(ready));
                for (std::size_t frame = 0; frame < got; ++frame) {
                    for (std::size_t channel = 0; channel < channels_; ++channel) {
                        stretched_.push_back(static_cast<double>(retrieved_[channel][frame]) * 32768.0);
                    }
                }
            }
        } catch (const std::exception& error) {
            throw SondrelError(std::string("The time stretcher failed: ") + error.what());
        }
        if (rateChange_) {
            std::vector<double> resampled;
            // The resampler gets the whole batch at once and may keep part of it back until its
            // own Finish.
            rateChange_->Process(stretched_.data(), stretched_.size() / channels_, resampled);
            Append(output, resampled);
        } else {
            Append(output, stretched_);
        }
    }

    // emitted_ counts frames after the rate change, which are the frames the caller receives.
    void Append(std::vector<double>& output, const std::vector<double>& frames) {
        output.insert(output.end(), frames.begin(), frames.end());
        emitted_ += frames.size() / channels_;
    }

    double totalStep_;
    std::size_t channels_;
    std::unique_ptr<RubberBandStretcher> stretcher_;
    std::unique_ptr<SpeedChange> rateChange_;
    std::vector<std::vector<float>> planar_;
    std::vector<float*> pointers_;
    // These two initialisers read channels_, which is declared earlier and is therefore already
    // set; placing them above channels_ would size them from a value not yet initialised.
    std::vector<std::vector<float>> retrieved_ = std::vector<std::vector<float>>(channels_);
    std::vector<float*> retrievedPointers_ = std::vector<float*>(channels_);
    std::vector<double> stretched_;
    std::uint64_t inputFrames_ = 0;
    std::uint64_t emitted_ = 0;  // frames handed on so far
};

}  // namespace

// Hands out the stretcher through the SpeedChange interface; the class itself stays inside this
// file.
std::unique_ptr<SpeedChange> MakePitchKeepingSpeedChange(double timeRatio, double rateStep, double totalStep,
                                                         int channels, std::int32_t sampleRate,
                                                         std::uint64_t expectedInputFrames) {
    return std::make_unique<PitchKeepingSpeedChange>(timeRatio, rateStep, totalStep, channels, sampleRate,
                                                     expectedInputFrames);
}
