// What an input holds, whatever its container: channels and their speakers,
// sample rate, resolution, length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Speaker positions, one bit each, as the WAV channel mask numbers them.
namespace speaker {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kFrontLeft = 0x1;
inline constexpr std::uint32_t kFrontRight = 0x2;
inline constexpr std::uint32_t kFrontCentre = 0x4;
inline constexpr std::uint32_t kLowFrequency = 0x8;
inline constexpr std::uint32_t kBackLeft = 0x10;
inline constexpr std::uint32_t kBackRight = 0x20;
inline constexpr std::uint32_t kFrontLeftOfCentre = 0x40;
inline constexpr std::uint32_t kFrontRightOfCentre = 0x80;
inline constexpr std::uint32_t kBackCentre = 0x100;
inline constexpr std::uint32_t kSideLeft = 0x200;
inline constexpr std::uint32_t kSideRight = 0x400;
inline constexpr std::uint32_t kTopCentre = 0x800;
inline constexpr std::uint32_t kTopFrontLeft = 0x1000;
inline constexpr std::uint32_t kTopFrontCentre = 0x2000;
inline constexpr std::uint32_t kTopFrontRight = 0x4000;
inline constexpr std::uint32_t kTopBackLeft = 0x8000;
inline constexpr std::uint32_t kTopBackCentre = 0x10000;
inline constexpr std::uint32_t kTopBackRight = 0x20000;
}  // namespace speaker

// The sample format of an output.
enum class OutputSampleFormat { Int16, Int24, Float32 };

struct AudioFormat {
    int channels = 2;
    std::int32_t sampleRate = 0;
    int bits = 16;               // resolution of one sample
    bool floatingPoint = false;  // float samples, or a lossy code decoded to them
    // The speaker of each channel, in channel order (speaker::kUnknown where
    // the file cannot say); one entry per channel.
    std::vector<std::uint32_t> speakers;
    // The frames the input holds, as far as its container tells.
    std::uint64_t frames = 0;
    // False when `frames` is an estimate (from a duration).
    bool framesExact = true;
    // What the file is, for messages: "WAV", "FLAC", ...
    std::string container;
};

// One audio track of a file, as a listing shows it: what the container
// says, nothing decoded.
struct AudioTrack {
    int number = 0;     // 1-based, in the container's order of audio tracks
    std::string codec;  // "ac3", "dts (DTS-HD MA)", "pcm_s24le", "FLAC", ...
    int channels = 0;
    std::string layout;  // "5.1(side)", "stereo", ...; empty when not stated
    std::int32_t sampleRate = 0;
    int bits = 0;          // bit depth where the track states one (lossless and PCM); 0 otherwise
    std::string language;  // as the container has it ("eng", "fre"); empty when none
    std::string title;
    bool isDefault = false;
    std::optional<double> durationSeconds;
    // When its first sample plays, in ms after the first video frame (a
    // negative figure: before it); without video, after the container's
    // time 0. Nothing when the container does not say.
    std::optional<double> startMs;
};

// The speakers of a channel count when the file names none: a mono channel,
// or the WAV order FL FR FC LFE BL BR SL SR from the front.
std::vector<std::uint32_t> DefaultSpeakers(int channels);

// The speakers of the channels of a WAV channel mask, lowest bit first;
// the default ones when the mask does not name one per channel.
std::vector<std::uint32_t> SpeakersOfMask(std::uint32_t mask, int channels);

// The WAV channel mask of the speakers; 0 when one of them is unknown.
std::uint32_t ChannelMask(const std::vector<std::uint32_t>& speakers);

// True for content the classic 16-bit integer conversion carries without
// loss: integer samples of at most 16 bits, one or two channels.
inline bool IsSixteenBitContent(const AudioFormat& format) {
    return !format.floatingPoint && format.bits <= 16 && format.channels <= 2;
}

// How to open an input: which track, and where its samples go in time.
struct InputOptions {
    // The audio track, 1-based in the container's order; 0 for the
    // container's default audio track (else the first).
    int track = 0;
    // A further shift of the samples, in ms of the input's timeline:
    // positive plays them later (silence first), negative earlier (the
    // first ones cut).
    double delayMs = 0.0;
    // Place the samples by the container's timestamps: the first one at the
    // film's time 0, gaps filled with silence and overlaps cut. False: as
    // they come, one after the other.
    bool keepSync = true;
};
