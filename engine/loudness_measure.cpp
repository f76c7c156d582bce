#include "loudness_measure.h"

#include <memory>
#include <vector>

#include "base/errors.h"
#include "io/audio_input.h"

LoudnessFigures MeasureLoudness(const std::string& inputFileName, const InputOptions& options, ConversionHost& host) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(inputFileName, options);
    const AudioFormat& format = input->Format();
    LoudnessMeter meter(format.channels, format.sampleRate, format.speakers,
                        LoudnessMeter::kIntegrated | LoudnessMeter::kRange | LoudnessMeter::kTruePeak);
    std::vector<double> samples(kSampleBlockFrames * static_cast<std::size_t>(format.channels));
    host.Repaint();
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = input->ReadSamples(samples.data(), kSampleBlockFrames);
        meter.Add(samples.data(), frames);
        host.ReportProgress(input->Progress());
        if (frames == 0) break;
    } while (!input->Finished());
    host.ReportProgress(100);
    return meter.Figures();
}
