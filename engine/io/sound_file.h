// Reading through libsndfile: every format it decodes (AIFF, FLAC, W64,
// CAF, AU, Ogg, MP3, A-law and ADPCM WAV, ...); and writing FLAC. The one
// file of ours that sees the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/audio_format.h"
#include "io/binary_file.h"

class SoundFile {
public:
    // Opens `fileName` (already open as `file`, which this object keeps)
    // when libsndfile recognises it; nothing otherwise.
    static std::unique_ptr<SoundFile> Open(BinaryFile file);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    const AudioFormat& Format() const { return format_; }

    // Up to `frames` frames, interleaved. Integers of 16 bits exactly as
    // stored (8-bit samples shifted up); doubles with 32768 as full scale.
    // Fewer frames only at the end; a compressed stream that ends before
    // the length its header promised raises an error saying where.
    std::size_t ReadShorts(std::int16_t* samples, std::size_t frames);
    std::size_t ReadDoubles(double* samples, std::size_t frames);

    std::uint64_t FramesRead() const { return framesRead_; }

private:
    SoundFile() = default;
    std::size_t Counted(std::int64_t got, std::size_t asked);

    BinaryFile file_;
    struct sf_private_tag* handle_ = nullptr;
    AudioFormat format_;
    bool exactLength_ = false;  // the header's length is exact: a shorter stream is broken
    std::uint64_t framesRead_ = 0;
};

// A FLAC stream being written: 16 or 24-bit samples, compression level 5.
class FlacWriter {
public:
    // Starts the stream in `file`, empty and at byte 0, which stays the
    // caller's. Raises SondrelError naming the file when libsndfile refuses
    // the layout (FLAC takes 1 to 8 channels).
    FlacWriter(BinaryFile& file, int channels, std::int32_t sampleRate, int bits);
    ~FlacWriter();
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // `frames` frames of interleaved samples, 32768 being full scale, each a
    // whole number at the stream's resolution. Raises SondrelError.
    void Write(const double* samples, std::size_t frames);
    // Completes the stream: its header then states the length and checksum.
    void Finish();

private:
    [[noreturn]] void Fail() const;

    BinaryFile& file_;
    struct sf_private_tag* handle_ = nullptr;
    int channels_;
    std::vector<int> samples_;
};
