// Any input the program reads, block by block: the WAV family through our
// own reader (it finds the data where other readers give up), every other
// format through libsndfile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/audio_format.h"
#include "io/block_reader.h"

class AudioInput {
public:
    virtual ~AudioInput() = default;

    // The input's format; Format().frames is the length as far as known.
    const AudioFormat& Format() const { return format_; }

    // The classic 16-bit path, for IsSixteenBitContent inputs: the next
    // block of up to kBlockFrames stereo frames (mono on both sides, 8 bits
    // shifted up). A 16-bit stereo WAV is read in blocks of 131,072 bytes
    // exactly as the frames lie in the file.
    virtual std::size_t ReadStereoBlock(StereoFrame* frames) = 0;

    // The floating-point path: up to `maxFrames` frames of
    // Format().channels interleaved samples, 32768 being full scale (so
    // 16-bit samples keep their values; float sources may exceed it).
    virtual std::size_t ReadSamples(double* samples, std::size_t maxFrames) = 0;

    // True once the whole input has been read.
    virtual bool Finished() const = 0;

    // 0 to 100: how much of the input has been read.
    virtual int Progress() const = 0;

protected:
    AudioFormat format_;
};

// Frames the floating-point path reads at a time, as many as the classic
// path: few enough that a block's stages stay in the processor's caches,
// many enough that handing a block to another thread costs little.
inline constexpr std::size_t kSampleBlockFrames = 32768;

// Opens an input for reading. Raises ErrorKind::NotAudio when neither our
// WAV reader nor libsndfile recognises it as audio, the file layer's errors
// (naming the file), "Read beyond end of file" for a file too short to say
// what it is, and a clear error for a WAV encoding nothing here decodes.
std::unique_ptr<AudioInput> OpenAudioInput(const std::string& fileName);

// The formats named to a user whose file nothing here reads.
extern const char* const kReadableFormats;

// The Open command's look into a file: its sample rate, or nothing when it
// is no audio file. A file of fewer than 44 bytes that is no audio file
// raises "Read beyond end of file", as a WAV header cut short does.
std::optional<std::int32_t> ProbeSampleRate(const std::string& fileName);
