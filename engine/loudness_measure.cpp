/*
 * Opens the input and builds a loudness meter for its channels, rate and speakers that gathers
 * integrated loudness, range and true peak. It feeds the meter every block up to the end and
 * returns its figures.
 */
#include "loudness_measure.h"

#include <memory>

#include "io/audio_input.h"
#include "read_to_end.h"

LoudnessFigures MeasureLoudness(const std::string& inputFileName, const InputOptions& options, ConversionHost& host) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(inputFileName, options);
    const AudioFormat& format = input->Format();
    LoudnessMeter meter(format.channels, format.sampleRate, format.speakers,
                        LoudnessMeter::kIntegrated | LoudnessMeter::kRange | LoudnessMeter::kTruePeak);
    host.Repaint();
    ReadToEnd(*input, host, [&](const double* samples, std::size_t frames) { meter.Add(samples, frames); });
    return meter.Figures();
}
