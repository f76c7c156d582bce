// Measuring what the engine wrote: spectra of test tones, their frequency,
// and the samples of a WAV file of any layout the engine writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace analysis {

// The samples of one channel of a WAV file (as doubles in 16-bit scale),
// read with libsndfile.
struct Signal {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::vector<double>> channel;  // [channel][frame]
};
Signal ReadSignal(const std::string& fileName);

// Writes interleaved samples in 16-bit scale as a 32-bit float WAV, whose
// own floor lies far below anything measured here.
void WriteFloatWave(const std::string& fileName, int sampleRate, int channels, const std::vector<double>& samples);

// A sine of `frequency` Hz at `amplitude` (16-bit scale) and `phase` radians.
std::vector<double> Sine(double frequency, int sampleRate, std::size_t frames, double amplitude, double phase = 0.0);

// The tone at `frequency` and the loudest other component of `samples`
// (a stretch of `length` frames from `start`, 7-term Blackman-Harris
// window): the spurious product's level below the tone in dB (negative).
double WorstSpurDbc(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate,
                    double frequency);

// The frequency of the loudest component, to a small fraction of a bin.
double PeakFrequency(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate);

// The level of a component at `frequency`, as an amplitude in 16-bit scale.
double AmplitudeAt(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate,
                   double frequency);

}  // namespace analysis
