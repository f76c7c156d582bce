// The stage that changes speed and sample rate on the floating-point path:
// frames in, frames out, whatever the method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SpeedChange {
public:
    virtual ~SpeedChange() = default;
    // Takes `frames` interleaved input frames and appends to `output` the
    // frames it can already give.
    virtual void Process(const double* input, std::size_t frames, std::vector<double>& output) = 0;
    // The input has ended: appends what is left, so that the whole output
    // has LinearOutputFrames(input frames, step) frames.
    virtual void Finish(std::vector<double>& output) = 0;
};

// The frames the linear interpolation makes of `inputFrames` frames at
// `step` input frames per output frame: those at positions 1, 1 + step, ...
// up to the last input frame, and the end-of-file frame when the next
// position would lie less than half a step beyond it.
std::uint64_t LinearOutputFrames(std::uint64_t inputFrames, double step);

// Linear interpolation between neighbouring frames, at the positions the
// classic 16-bit conversion uses (each computed afresh from its number),
// for any number of channels, in floating point. Positions within 1e-6 of
// a frame take that frame.
std::unique_ptr<SpeedChange> MakeLinearResampler(double step, int channels);
