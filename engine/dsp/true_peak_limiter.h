// The loudness gain, and a look-ahead limiter that keeps the true peak of
// the gained signal at or below a ceiling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "dsp/true_peak_meter.h"

class TruePeakLimiter {
public:
    // `gain` multiplies every sample; `ceiling` is the highest true peak
    // allowed, both as factors (the ceiling in 16-bit scale).
    TruePeakLimiter(int channels, std::int32_t sampleRate, double gain, double ceiling);

    // Takes frames and appends the gained, limited frames that are ready;
    // over the whole run the output has as many frames as the input and
    // lies exactly where it did (the look-ahead is compensated).
    void Process(const double* input, std::size_t frames, std::vector<double>& output);
    void Finish(std::vector<double>& output);

    // The share of the frames whose gain the limiter reduced, and the
    // deepest reduction in dB (0 or below).
    double LimitedShare() const;
    double DeepestReductionDb() const;

private:
    struct Chunk {
        std::vector<double> samples;
        double allowed = 1.0;  // the most gain its true peak allows
    };

    void Analyse();
    void EmitReady(std::vector<double>& output, bool finishing);
    double AllowedAt(std::int64_t chunk) const;

    int channels_;
    double gain_;
    double ceiling_;
    std::size_t lookAheadChunks_;
    double releasePerChunk_;
    TruePeakMeter meter_;
    std::vector<double> framePeaks_;  // measured, not yet taken by their chunk
    Chunk filling_;
    std::deque<Chunk> waiting_;      // whole chunks not yet sent on, the analysed ones first
    std::int64_t firstWaiting_ = 0;  // number of waiting_.front()
    std::int64_t analysed_ = 0;      // chunks whose true peak is known
    std::deque<double> heldGains_;   // the released gains of the chunks the smoothing spans
    std::int64_t nextHeld_;          // the chunk whose released gain comes next
    double lastHeld_ = 1.0;
    double smoothedSum_ = 0.0;
    double previousGain_ = 1.0;
    std::uint64_t frames_ = 0;
    std::uint64_t limitedFrames_ = 0;
    double deepest_ = 1.0;
};
