#include <cmath>

#include "dsp/speed_change.h"

std::uint64_t LinearOutputFrames(std::uint64_t inputFrames, double step) {
    const auto lastPosition = static_cast<double>(inputFrames);
    std::uint64_t count = 0;
    if (inputFrames >= 1) {
        count = static_cast<std::uint64_t>(std::floor((lastPosition - 1.0) / step)) + 1;
        // The estimate put right with the positions as the run computes them.
        while (count > 0 && static_cast<double>(count - 1) * step + 1.0 > lastPosition) --count;
        while (static_cast<double>(count) * step + 1.0 <= lastPosition) ++count;
    }
    const double nextPosition = static_cast<double>(count) * step + 1.0;
    if ((nextPosition - lastPosition) / step < 0.5) ++count;
    return count;
}

namespace {

class LinearResampler final : public SpeedChange {
public:
    LinearResampler(double step, int channels)
        : step_(step), channels_(static_cast<std::size_t>(channels)), saved_(channels_, 0.0) {}

    void Process(const double* input, std::size_t frames, std::vector<double>& output) override {
        const auto n = static_cast<double>(frames);
        double u = Position() - static_cast<double>(base_);
        while (u <= n) {
            const auto i = static_cast<std::size_t>(u);  // u > 0: its floor
            double f = u - static_cast<double>(i);
            if (std::fabs(f) < 1e-6) f = 0.0;
            // Frame 0 is the saved frame, the last of the previous block.
            const double* a = i == 0 ? saved_.data() : input + (i - 1) * channels_;
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                const double b = f == 0.0 ? a[channel] : input[i * channels_ + channel];
                output.push_back((b - a[channel]) * f + a[channel]);
            }
            ++next_;
            u = Position() - static_cast<double>(base_);
        }
        if (frames >= 1) saved_.assign(input + (frames - 1) * channels_, input + frames * channels_);
        base_ += frames;
    }

    void Finish(std::vector<double>& output) override {
        // The end-of-file frame repeats the last input frame.
        if ((Position() - static_cast<double>(base_)) / step_ < 0.5) {
            output.insert(output.end(), saved_.begin(), saved_.end());
        }
    }

private:
    // Where the next output frame lies, 1.0 being the first input frame.
    double Position() const { return static_cast<double>(next_) * step_ + 1.0; }

    double step_;
    std::size_t channels_;
    std::vector<double> saved_;
    std::uint64_t next_ = 0;  // output frames made so far
    std::uint64_t base_ = 0;  // input frames before the current block
};

}  // namespace

std::unique_ptr<SpeedChange> MakeLinearResampler(double step, int channels) {
    return std::make_unique<LinearResampler>(step, channels);
}
