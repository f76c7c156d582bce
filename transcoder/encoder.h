// One encoder for each output format, behind one small interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "arguments.h"
#include "base/audio_format.h"
#include "output_file.h"

// The most frames that one Encode call is given.
inline constexpr std::size_t kMaxFramesPerCall = 32768;

class Encoder {
public:
    virtual ~Encoder() = default;
    // Encodes `frameCount` (at most kMaxFramesPerCall) frames given as
    // interleaved 16-bit samples of every channel the encoder was made for
    // (two for MP2 and MP3, left first). May throw SondrelError.
    virtual void Encode(const std::int16_t* samples, std::size_t frameCount, OutputFile& output) = 0;
    // Encodes what the encoder still holds and completes the stream.
    virtual void Finish(OutputFile& output) = 0;
};

// Each is set up completely before it returns, so that a setting the library
// refuses fails before any output exists. They throw SondrelError.
std::unique_ptr<Encoder> MakeMp2Encoder(const TranscodeRequest& request, int sampleRate);
std::unique_ptr<Encoder> MakeMp3Encoder(const TranscodeRequest& request, int sampleRate);
// `speakerMask` gives the AC3 channel layout (Ac3SpeakerMask), one channel
// for each bit, in ascending order of the bits.
std::unique_ptr<Encoder> MakeAc3Encoder(const TranscodeRequest& request, int sampleRate,
                                        std::uint32_t speakerMask = speaker::kFrontLeft | speaker::kFrontRight);
