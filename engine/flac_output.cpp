/*
 * Opens the WAV file with OpenAudioInput, hands each block ReadToEnd delivers to a FlacWriter set
 * to the file's channels, rate and bits, then finishes the writer.
 */
#include "flac_output.h"

#include "io/audio_input.h"
#include "io/sound_file.h"
#include "read_to_end.h"

void EncodeFlac(const std::string& wavFileName, BinaryFile& flac, ConversionHost& host) {
    const std::unique_ptr<AudioInput> wave = OpenAudioInput(wavFileName);
    const AudioFormat& format = wave->Format();
    FlacWriter writer(flac, format.channels, format.sampleRate, format.bits);
    // ReadToEnd drives the reading and reports progress to `host`.
    ReadToEnd(*wave, host, [&](const double* samples, std::size_t frames) { writer.Write(samples, frames); });
    writer.Finish();
}
