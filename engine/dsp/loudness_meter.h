// Loudness after ITU-R BS.1770-4 and EBU R128 through libebur128: the one
// file of ours that sees the library. The true peak comes from our own
// oversampling (true_peak_meter.h): the library's short interpolation filter
// reads noise-like material up to about 1 dB low.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "dsp/true_peak_meter.h"

// Levels in LUFS, LU, dBTP and dBFS; minus infinity where a figure is
// undefined (silence, or less than one 400 ms gating block).
struct LoudnessFigures {
    double integrated;
    double range;
    double truePeak;
    double samplePeak;
};

class LoudnessMeter {
public:
    enum Measures : unsigned {
        kIntegrated = 1,  // integrated loudness and sample peak
        kRange = 2,       // loudness range
        kTruePeak = 4,    // true peak (TruePeakMeter)
    };
    // `speakers` names each channel's place (audio_format.h): the front
    // channels count once, surround channels +1.5 dB, the low-frequency
    // channel not at all. The true peak is measured beside the loudness, on
    // cores of its own.
    LoudnessMeter(int channels, std::int32_t sampleRate, const std::vector<std::uint32_t>& speakers, unsigned measures);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved frames in 16-bit scale (32768 = full scale).
    void Add(const double* samples, std::size_t frames);

    // Once all frames are in: the true peak takes the last few frames that
    // its oversampling still holds.
    LoudnessFigures Figures();

private:
    struct State;
    void TakeFramePeaks();
    int channels_;
    std::unique_ptr<State> loudness_;           // all channels together
    std::unique_ptr<TruePeakMeter> truePeaks_;  // when asked for
    std::vector<double> scaled_;
    std::vector<double> framePeaks_;
    double truePeak_ = 0.0;
    bool truePeakFinished_ = false;
    ThreadTeam team_;
};
