// Writing the output WAV file: its header in every layout the program
// writes, and the samples in 16-bit, 24-bit or 32-bit float form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/audio_format.h"
#include "base/clipping.h"
#include "io/binary_file.h"
#include "io/block_reader.h"

struct OutputLayout {
    int channels = 2;
    std::int32_t sampleRate = 0;
    OutputSampleFormat format = OutputSampleFormat::Int16;
    std::uint32_t channelMask = 0;  // speakers, for more than two channels
};

// Bytes of one sample and of one frame.
std::size_t SampleBytes(OutputSampleFormat format);
inline std::size_t FrameBytes(const OutputLayout& layout) {
    return SampleBytes(layout.format) * static_cast<std::size_t>(layout.channels);
}

// True when `frames` frames no longer fit the 32-bit sizes of a RIFF file.
bool NeedsRf64(const OutputLayout& layout, std::uint64_t frames);

// The header for `frames` frames. 16 and 24-bit integer stereo get the
// canonical 44 bytes, float a format chunk with its size field and a
// "fact" chunk, more than two channels WAVE_FORMAT_EXTENSIBLE with the
// channel mask; with `rf64` the file is an RF64 file (EBU Tech 3306) whose
// sizes stand in its "ds64" chunk. The header's length depends only on the
// layout and `rf64`, so the final header goes over the first one.
std::vector<std::uint8_t> OutputHeaderBytes(const OutputLayout& layout, std::uint64_t frames, bool rf64);

// Turns samples in 16-bit scale (32768 = full scale) into the output's
// form. To 16 bits: TPDF dither of +-1 LSB (the sum of two uniform values
// of 1 LSB each) when `dither`, else rounding to the nearest (halfway to
// even); then clipping to +-32767. To 24 bits: rounding and clipping to
// +-8388607. To float: divided by 32768, not clipped.
class SampleQuantiser {
public:
    SampleQuantiser(OutputSampleFormat format, bool dither) : format_(format), dither_(dither) {}
    // `count` samples into `bytes` (count x SampleBytes(format)).
    void Quantise(const double* samples, std::size_t count, std::uint8_t* bytes);
    // The samples clipped so far.
    const ClipCount& Clipping() const { return clipping_; }

private:
    void FillDither(std::size_t count);

    OutputSampleFormat format_;
    bool dither_;
    // Four generators side by side, seeded alike on every run so that a run
    // repeats bit for bit.
    std::uint64_t randomStates_[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
                                      0x2545F4914F6CDD1Dull};
    std::vector<double> ditherValues_;
    std::vector<double> rounded_;
    std::vector<std::int16_t> shorts_;
    ClipCount clipping_;
};

// The header of a stream whose length is not known: RIFF and data sizes of
// 0xFFFFFFFF, which readers of streamed WAV take as "to the end".
std::vector<std::uint8_t> OpenEndedHeaderBytes(const OutputLayout& layout);

// A WAV output being written: the header first (sized for the frames
// expected), the frames, then the header again with the frames written.
// A stream (a device, a pipe, a socket: no regular file) cannot be sought
// back to: its header goes first with the final sizes, the expected count
// when it is exact, and exactly that many frames follow (silence makes up
// for frames that do not come, frames beyond it are left out); else it gets
// the open-ended sizes.
class WaveWriter {
public:
    // Throws SondrelError when more frames come than the header's layout
    // can state (only possible when the expected count was an estimate).
    WaveWriter(BinaryFile& file, const OutputLayout& layout, std::uint64_t expectedFrames, bool expectedExact = false);

    const OutputLayout& Layout() const { return layout_; }
    std::uint64_t FramesWritten() const { return frames_; }

    // 16-bit stereo frames as they are.
    void WriteStereoFrames(const StereoFrame* frames, std::size_t count);
    // Interleaved samples of Layout().channels channels, in 16-bit scale.
    void WriteSamples(const double* samples, std::size_t frames, SampleQuantiser& quantiser);
    // Completes the file: pad byte and final header.
    void Finish();

private:
    // How many of `frames` a stream with stated sizes still takes.
    std::size_t FramesTaken(std::size_t frames) const;

    BinaryFile& file_;
    OutputLayout layout_;
    bool rf64_;
    bool streaming_;
    bool sizesStated_;
    std::uint64_t statedFrames_;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> bytes_;
};
