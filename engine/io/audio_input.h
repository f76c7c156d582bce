// Any input the program reads, block by block: the WAV family through our
// own reader (it finds the data where other readers give up), other audio
// files through libsndfile, films and coded audio (MKV, MP4, TS, AC3, DTS,
// ...) through libavformat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/audio_format.h"
#include "io/block_reader.h"

// What reading an input met on its way, read by the caller after the run.
struct InputReport {
    // Silence put before the first sample (positive) or samples cut from
    // the start (negative) to place it, the delay included.
    std::int64_t startShiftFrames = 0;
    // Coded frames that did not decode, each replaced by silence of its
    // length, and the times (seconds from the first sample read, which is
    // the film's time 0 when in sync) of the first kMostTimesKept of them.
    static constexpr std::size_t kMostTimesKept = 100;
    std::uint64_t damagedFrames = 0;
    std::vector<double> damagedTimes;
    // Gaps in the timestamps filled with silence, and overlaps cut.
    std::uint64_t gapsFilled = 0;
    std::uint64_t gapFrames = 0;
    std::uint64_t overlapsCut = 0;
    std::uint64_t overlapFrames = 0;
    // Jumps of the timestamps too far to be gaps (a clock that starts
    // again): the samples go on where they are.
    std::uint64_t timestampJumps = 0;
    // Coded frames decoded in another channel layout or rate than the
    // first, converted to those.
    std::uint64_t convertedFrames = 0;
    // Where a stream that breaks off before its end stopped, in seconds
    // into the samples read.
    std::optional<double> brokeOffAt;
};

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

    // What the reading met so far; complete once Finished().
    virtual InputReport Report() const { return {}; }

protected:
    AudioFormat format_;
};

// Frames the floating-point path reads at a time, as many as the classic
// path: few enough that a block's stages stay in the processor's caches,
// many enough that handing a block to another thread costs little.
inline constexpr std::size_t kSampleBlockFrames = 32768;

// Opens an input for reading. Raises ErrorKind::NotAudio when no reader
// here recognises it as audio, the file layer's errors (naming the file),
// "Read beyond end of file" for a file too short to say what it is, and a
// clear error for a WAV encoding nothing here decodes, a playlist, a file
// without audio track and a track that is not there.
std::unique_ptr<AudioInput> OpenAudioInput(const std::string& fileName, const InputOptions& options = {});

// The audio tracks of an input, without decoding: those of a film or a
// multi-track container, or the one track of an audio file. Raises as
// OpenAudioInput does.
std::vector<AudioTrack> ListAudioTracks(const std::string& fileName);

// The track OpenAudioInput takes among `tracks` for `trackNumber`: that
// one (1-based), or for 0 the default track, else the first. Nothing when
// there is no such track.
std::optional<AudioTrack> ChosenTrack(const std::vector<AudioTrack>& tracks, int trackNumber);

// The formats named to a user whose file nothing here reads.
extern const char* const kReadableFormats;

// The Open command's look into a file: its sample rate, or nothing when it
// is no audio file. A file of fewer than 44 bytes that is no audio file
// raises "Read beyond end of file", as a WAV header cut short does.
std::optional<std::int32_t> ProbeSampleRate(const std::string& fileName);
