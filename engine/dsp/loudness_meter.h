// Loudness after ITU-R BS.1770-4 and EBU R128 through libebur128: the one
// file of ours that sees the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/parallel.h"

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
        kTruePeak = 4,    // true peak, 4x oversampled below 96 kHz
    };
    // `speakers` names each channel's place (audio_format.h): the front
    // channels count once, surround channels +1.5 dB, the low-frequency
    // channel not at all. The true peak of each channel is measured on a
    // core of its own, beside the loudness.
    LoudnessMeter(int channels, std::int32_t sampleRate, const std::vector<std::uint32_t>& speakers, unsigned measures);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved frames in 16-bit scale (32768 = full scale).
    void Add(const double* samples, std::size_t frames);

    LoudnessFigures Figures() const;

private:
    struct State;
    int channels_;
    std::unique_ptr<State> loudness_;                // all channels together
    std::vector<std::unique_ptr<State>> truePeaks_;  // one channel each
    std::vector<double> scaled_;
    std::vector<std::vector<double>> channelSamples_;
    ThreadTeam team_;
};

// The true peak of each short stretch of a signal, for a limiter: the
// highest inter-sample level (4x oversampled, as the meter has it) of the
// frames handed over in one call, over all channels, in 16-bit scale.
class TruePeakDetector {
public:
    TruePeakDetector(int channels, std::int32_t sampleRate);
    ~TruePeakDetector();
    TruePeakDetector(const TruePeakDetector&) = delete;
    TruePeakDetector& operator=(const TruePeakDetector&) = delete;

    double PeakOf(const double* samples, std::size_t frames);

private:
    struct State;
    int channels_;
    std::unique_ptr<State> state_;
    std::vector<double> scaled_;
};
