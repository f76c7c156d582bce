// Reading through libavformat and libavcodec: the audio tracks of films and
// of coded audio (MKV, MP4, TS, VOB, AVI; AC3, E-AC3, DTS, TrueHD, AAC, ...).
//
// Those libraries are large (they bring some 140 shared libraries with
// them), and most runs never need them: media_file.cpp, the one file of ours
// that sees them, is built as the module libsondrel-media.so, which Open and
// ListTracks load the first time a file needs it (media_module.cpp).
//
// Only the file handed over is read: nothing is opened by name or URL, and
// a format whose job is to open other files (playlists, concat lists) is
// refused. Probing reads a bounded amount of the file, whatever it states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/audio_format.h"
#include "io/binary_file.h"

// One decoded piece of the track (a coded frame's worth of samples).
struct MediaPiece {
    std::size_t frames = 0;
    // Where its first sample belongs, in seconds on the film's timeline:
    // 0 is the first video frame (without video, the container's time 0).
    // Nothing when the container does not say.
    std::optional<double> start;
    // A coded frame that did not decode: silence of its length.
    bool damaged = false;
};

// "It has no audio track N (it has M)".
std::string NoSuchAudioTrack(int number, int count);

class MediaFile {
public:
    // Opens audio track `trackNumber` (1-based among the audio tracks, in
    // the container's order; 0 for the default track, else the first) of
    // `file`, which this object keeps. Nothing when libavformat does not
    // recognise the file. Raises a SondrelError naming the file for a
    // playlist or a format that opens other files, a file without audio
    // tracks, a track number that is not there and a track nothing decodes;
    // and one when the module cannot be loaded.
    static std::unique_ptr<MediaFile> Open(BinaryFile file, int trackNumber);

    // The audio tracks of `file`, as the container states them (probing
    // decodes no more than a few frames); nothing when libavformat does not
    // recognise it. Raises as Open does.
    static std::optional<std::vector<AudioTrack>> ListTracks(BinaryFile file);

    virtual ~MediaFile() = default;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // The samples as they come out: the first decoded frame's channels and
    // rate (later frames in another layout or rate are converted to them).
    const AudioFormat& Format() const { return format_; }
    const AudioTrack& Track() const { return track_; }

    // Steps to the next piece of the track; false at its end. The samples of
    // the piece before are dropped.
    virtual bool NextPiece(MediaPiece& piece) = 0;
    // Up to `frames` of the current piece's frames, interleaved, 32768 being
    // full scale (silence for a damaged piece); fewer at the piece's end.
    virtual std::size_t ReadPiece(double* samples, std::size_t frames) = 0;
    // Passes over up to `frames` of the current piece's frames.
    virtual void SkipPiece(std::size_t frames) = 0;

    // True once the track has ended by breaking off: the file ends inside a
    // coded frame, the container cannot be read further, or the track stops
    // well before the length the container states.
    virtual bool BrokeOff() const = 0;
    // Pieces decoded in another layout or rate than the first and converted.
    virtual std::uint64_t ConvertedPieces() const = 0;

    // 0 to 100: how much of the file has been read.
    virtual int Progress() const = 0;

protected:
    MediaFile() = default;

    AudioFormat format_;
    AudioTrack track_;
};

// What the module libsondrel-media.so offers, through its one exported
// function `SondrelMediaModule`.
struct MediaModule {
    std::unique_ptr<MediaFile> (*open)(BinaryFile file, int trackNumber);
    std::optional<std::vector<AudioTrack>> (*listTracks)(BinaryFile file);
};
inline constexpr const char* kMediaModuleFile = "libsondrel-media.so";
inline constexpr const char* kMediaModuleEntry = "SondrelMediaModule";
