// Samples that did not fit the output's range and were clipped to it: how
// many, and how far the largest of them went beyond full scale. Counted as
// the samples are written; the output itself is not changed by counting.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct ClipCount {
    std::uint64_t samples = 0;  // each channel's samples count
    // The largest clipped magnitude over the clipping bound (1.0 or more).
    double largestRatio = 0.0;

    // A value of a sample before clipping to +-`bound`; it counts when its
    // rounded value lies beyond the bound's integer range (-bound - 1 to
    // bound: the classic path's -32768 made -32767 is no overshoot).
    void Add(double value, double bound) {
        if (value < bound + 0.5 && value >= -bound - 1.5) return;
        ++samples;
        largestRatio = std::max(largestRatio, std::fabs(value) / bound);
    }
    void Add(const ClipCount& other) {
        samples += other.samples;
        largestRatio = std::max(largestRatio, other.largestRatio);
    }
    // In dB over full scale; 0 when nothing was clipped.
    double LargestOvershootDb() const { return samples == 0 ? 0.0 : 20.0 * std::log10(largestRatio); }
};
