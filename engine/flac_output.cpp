#include "flac_output.h"

#include <vector>

#include "base/errors.h"
#include "io/audio_input.h"
#include "io/sound_file.h"

void EncodeFlac(const std::string& wavFileName, BinaryFile& flac, ConversionHost& host) {
    const std::unique_ptr<AudioInput> wave = OpenAudioInput(wavFileName);
    const AudioFormat& format = wave->Format();
    FlacWriter writer(flac, format.channels, format.sampleRate, format.bits);
    std::vector<double> samples(kSampleBlockFrames * static_cast<std::size_t>(format.channels));
    while (!wave->Finished()) {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = wave->ReadSamples(samples.data(), kSampleBlockFrames);
        if (frames == 0) break;
        writer.Write(samples.data(), frames);
        host.ReportProgress(wave->Progress());
    }
    writer.Finish();
    host.ReportProgress(100);
}
