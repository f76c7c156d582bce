// The true peak of a signal: its highest level between the samples as well
// as on them, read from the signal oversampled by the band-limited
// resampler (libsoxr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "dsp/speed_change.h"

class TruePeakMeter {
public:
    // Oversamples 8x up to 48 kHz, 4x up to 96 kHz, 2x up to 192 kHz, and
    // reads the samples themselves above. The oversampling is flat to 99.5%
    // of the Nyquist frequency, so a steady tone reads at its peak where
    // that falls on the oversampled grid and at most 0.2 dB low between
    // its points near the Nyquist frequency (where a 4x grid, as in
    // BS.1770, misses up to 0.7 dB). Each channel is measured on a core of
    // its own.
    TruePeakMeter(int channels, std::int32_t sampleRate);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    // Takes interleaved frames and appends to `framePeaks` the true peak of
    // each frame measured so far, in order: the highest absolute level of
    // any channel from that frame up to the next one (from the last one on
    // into the silence after it), in the samples' scale, and never below
    // the samples themselves (the band-limited oversampling reads a lone
    // full-band click a little lower). The resampler's delay holds the last
    // few frames back until Finish, which appends the rest.
    void Add(const double* samples, std::size_t frames, std::vector<double>& framePeaks);
    void Finish(std::vector<double>& framePeaks);

private:
    struct Lane;
    void HandOn(std::vector<double>& framePeaks);

    std::size_t channels_;
    std::size_t factor_;
    std::vector<Lane> lanes_;  // one for each channel
    ThreadTeam team_;
};
