// The true peak of a signal: its highest level between the samples as well
// as on them, read from the signal oversampled by the band-limited
// resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "dsp/speed_change.h"

class TruePeakMeter {
public:
    // Oversamples 4x below 96 kHz, 2x below 192 kHz, and reads the samples
    // themselves from there on. The resampler's passband is flat, so a
    // steady tone reads at its peak where that falls on a point of the
    // oversampled grid, and at most a little low between the points (at
    // 48 kHz, 0.2 dB at 12 kHz, 0.5 dB at 20 kHz), as with any 4x meter.
    TruePeakMeter(int channels, std::int32_t sampleRate);

    // Takes interleaved frames and appends to `framePeaks` the true peak of
    // each frame measured so far, in order: the highest absolute level of
    // any channel from that frame up to the next one, in the samples'
    // scale, and never below the samples themselves (the band-limited
    // oversampling reads a lone full-band click a little lower). The
    // resampler's delay holds the last few frames back until Finish, which
    // appends the rest.
    void Add(const double* samples, std::size_t frames, std::vector<double>& framePeaks);
    void Finish(std::vector<double>& framePeaks);

private:
    void Collect(std::vector<double>& framePeaks);
    void TakeFrame(std::vector<double>& framePeaks);

    std::size_t channels_;
    std::size_t factor_;
    std::unique_ptr<SpeedChange> oversampler_;  // none at factor 1
    std::vector<double> oversampled_;
    std::deque<double> samplePeaks_;  // of the frames not yet measured
    std::size_t pointsSeen_ = 0;      // of the frame being measured, on the oversampled grid
    double framePeak_ = 0.0;
};
