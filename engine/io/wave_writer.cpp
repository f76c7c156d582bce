/*
 * Writes WAV output. OutputHeaderBytes builds the header for a layout and frame count: the
 * canonical 44 bytes when it can, otherwise a RIFF or RF64 header with an extensible or float
 * format chunk, a fact chunk for float and a ds64 for RF64. SampleQuantiser turns double samples
 * on a 16-bit scale into output bytes. WaveWriter writes a header when constructed, appends
 * frames, and Finish completes the file. On a regular file, Finish pads and rewrites the header
 * with the real counts; on a stream, the header either states the expected sizes up front, which
 * Finish fills with silence, or leaves them all ones.
 */
#include "io/wave_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/float_check.h"
#include "io/wave_header.h"

namespace {

// Stands in 32-bit fields of an RF64 header whose real values are held in ds64.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs, after their two-byte format code.
constexpr std::uint8_t kSubformatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Gathers a header by appending tags and little-endian integers, least significant byte first.
class ByteList {
public:
    void Tag(const char* tag) { bytes_.insert(bytes_.end(), tag, tag + 4); }
    void U16(std::uint16_t value) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void U64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Raw(const std::uint8_t* bytes, std::size_t count) { bytes_.insert(bytes_.end(), bytes, bytes + count); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

std::uint32_t Low32(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Bytes per sample; a value outside the three cases gives 2.
std::size_t SampleBytes(OutputSampleFormat format) {
    switch (format) {
    case OutputSampleFormat::Int16: return 2;
    case OutputSampleFormat::Int24: return 3;
    case OutputSampleFormat::Float32: return 4;
    }
    return 2;
}

std::vector<std::uint8_t> OutputHeaderBytes(const OutputLayout& layout, std::uint64_t frames, bool rf64) {
    // More than two channels take the extensible format chunk.
    const bool extensible = layout.channels > 2;
    const bool floatSamples = layout.format == OutputSampleFormat::Float32;
    const auto channels = static_cast<std::uint32_t>(layout.channels);
    const auto bits = static_cast<std::uint32_t>(8 * SampleBytes(layout.format));
    const std::uint64_t dataBytes = frames * FrameBytes(layout);
    // For example, stereo Int16 with 1,000 frames gives 4,000 data bytes and a RIFF size of 4,036.
    if (!rf64 && !extensible && !floatSamples) {
        // The classic 44 bytes.
        WaveHeader samplesOut;
        samplesOut.channels = static_cast<std::uint16_t>(channels);
        samplesOut.bitsPerSample = static_cast<std::uint16_t>(bits);
        WaveHeader header = MakeOutputHeader(samplesOut, layout.sampleRate);
        header.dataSize = Low32(dataBytes);
        header.riffSize = Low32(dataBytes + (dataBytes & 1u) + 36);
        const auto bytes = EncodeWaveHeader(header);
        return {bytes.begin(), bytes.end()};
    }

    ByteList header;
    header.Tag(rf64 ? "RF64" : "RIFF");
    header.U32(0);  // the RIFF size, filled in below
    header.Tag("WAVE");
    // Remembers the offset of ds64's RIFF size field, so it can be filled once the header length
    // is known.
    std::size_t ds64Sizes = 0;
    if (rf64) {
        header.Tag("ds64");
        // 28 bytes: three 64-bit sizes and a 32-bit table count.
        header.U32(28);
        ds64Sizes = header.Bytes().size();
        header.U64(0);  // RIFF size, below
        header.U64(dataBytes);
        header.U64(frames);
        header.U32(0);  // no table of other large chunks
    }
    header.Tag("fmt ");
    // 40 for extensible, 18 for float (16 plus a zero extension size), 16 for PCM.
    header.U32(extensible ? 40 : floatSamples ? 18 : 16);
    header.U16(extensible ? 0xFFFE : floatSamples ? 3 : 1);
    header.U16(static_cast<std::uint16_t>(channels));
    header.U32(static_cast<std::uint32_t>(layout.sampleRate));
    // In 32-bit arithmetic as the classic header always had it.
    header.U32((channels * static_cast<std::uint32_t>(layout.sampleRate) * bits) >> 3);
    header.U16(static_cast<std::uint16_t>((channels * bits) >> 3));
    header.U16(static_cast<std::uint16_t>(bits));
    if (extensible) {
        // 22 extension bytes: valid bits (2), channel mask (4), subformat code (2) and the 14-byte
        // GUID tail.
        header.U16(22);
        header.U16(static_cast<std::uint16_t>(bits));
        header.U32(layout.channelMask);
        header.U16(floatSamples ? 3 : 1);
        header.Raw(kSubformatGuidTail, sizeof kSubformatGuidTail);
    } else if (floatSamples) {
        header.U16(0);
    }
    // A float file states its frame count in a fact chunk; RF64 points that count to ds64.
    if (floatSamples) {
        header.Tag("fact");
        header.U32(4);
        header.U32(rf64 ? kSizeInDs64 : Low32(frames));
    }
    header.Tag("data");
    header.U32(rf64 ? kSizeInDs64 : Low32(dataBytes));

    std::vector<std::uint8_t>& bytes = header.Bytes();
    // The header after its first 8 bytes, plus the data and its pad byte.
    const std::uint64_t riffSize = bytes.size() - 8 + dataBytes + (dataBytes & 1u);
    const std::uint32_t riffField = rf64 ? kSizeInDs64 : Low32(riffSize);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riffField >> (8 * i));
    if (rf64) {
        for (int i = 0; i < 8; ++i) bytes[ds64Sizes + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    }
    return bytes;
}

// The header length does not depend on `frames`, so a frame count of 0 gives its size. For stereo
// Int16, 1,073,741,814 frames still fit; one frame more makes the RIFF size 2^32 and needs RF64.
bool NeedsRf64(const OutputLayout& layout, std::uint64_t frames) {
    const std::uint64_t dataBytes = frames * FrameBytes(layout);
    const std::uint64_t riffSize = OutputHeaderBytes(layout, 0, false).size() - 8 + dataBytes + (dataBytes & 1u);
    return riffSize > 0xFFFFFFFFull;
}

// Each value is the difference of two uniform values of 1 LSB, each with a
// resolution of 1/65536 LSB: one xorshift64* number gives two of them.
void SampleQuantiser::FillDither(std::size_t count) {
    // Rounds up to a multiple of 8, since each pass fills 8 values from 4 lanes of 2.
    ditherValues_.resize((count + 7) & ~std::size_t{7});
    constexpr double kUnit = 1.0 / 65536.0;
    for (std::size_t i = 0; i < ditherValues_.size(); i += 8) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t& state = randomStates_[lane];
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const std::uint64_t random = state * 0x2545F4914F6CDD1Dull;
            // Each 16-bit half is uniform over 0 to 65535, so a difference spans -65535 to 65535
            // and scales to within one LSB either way.
            const auto first =
                static_cast<std::int32_t>((random >> 48) & 0xFFFF) - static_cast<std::int32_t>((random >> 32) & 0xFFFF);
            const auto second =
                static_cast<std::int32_t>((random >> 16) & 0xFFFF) - static_cast<std::int32_t>(random & 0xFFFF);
            ditherValues_[i + 2 * lane] = first * kUnit;
            ditherValues_[i + 2 * lane + 1] = second * kUnit;
        }
    }
}

// Adding and taking away 1.5 x 2^52 rounds a double of magnitude below 2^51
// to an integer, halfway to even, as the processor rounds: plain
// arithmetic, so the loops below are vectorised.
constexpr double kRoundingShift = 6755399441055744.0;

void SampleQuantiser::Quantise(const double* samples, std::size_t count, std::uint8_t* bytes) {
    if (count == 0) return;
    switch (format_) {
    case OutputSampleFormat::Int16: {
        if (dither_) FillDither(count);
        rounded_.resize(count);
        shorts_.resize(count);
        const double* noise = dither_ ? ditherValues_.data() : nullptr;
        double loudest = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            double value = samples[i];
            // Only NaN differs from itself.
            value = value == value ? value : 0.0;  // not a number: silence
            if (noise != nullptr) value += noise[i];
            rounded_[i] = value;
            loudest = std::max(loudest, std::fabs(value));
        }
        // Counted only in the rare block that clips at all.
        if (loudest >= 32767.5) {
            for (std::size_t i = 0; i < count; ++i) clipping_.Add(rounded_[i], 32767.0);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Clamped symmetrically, so -32768 is never written.
            const double value = std::min(std::max(rounded_[i], -32767.0), 32767.0);
            // For example, 2.5 becomes 2 and 3.5 becomes 4.
            rounded_[i] = (value + kRoundingShift) - kRoundingShift;
        }
        // Already whole numbers within ±32767, so the conversion loses nothing.
        for (std::size_t i = 0; i < count; ++i) shorts_[i] = static_cast<std::int16_t>(rounded_[i]);
        std::memcpy(bytes, shorts_.data(), 2 * count);
        break;
    }
    case OutputSampleFormat::Int24:
        for (std::size_t i = 0; i < count; ++i) {
            // Scales the 16-bit scale to 24 bits: 1.5 becomes 384.
            double value = samples[i] * 256.0;
            if (value != value) value = 0.0;
            clipping_.Add(value, 8388607.0);
            value = std::min(std::max(value, -8388607.0), 8388607.0);
            const auto sample = static_cast<std::uint32_t>(RoundNearestEven(value));
            bytes[3 * i] = static_cast<std::uint8_t>(sample);
            bytes[3 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
            bytes[3 * i + 2] = static_cast<std::uint8_t>(sample >> 16);
        }
        break;
    case OutputSampleFormat::Float32:
        for (std::size_t i = 0; i < count; ++i) {
            // Scales so that 32768 maps to 1.0; no clamp is applied, so values past full scale
            // stay past it.
            const auto sample = static_cast<float>(samples[i] / 32768.0);
            std::memcpy(bytes + 4 * i, &sample, 4);
        }
        break;
    }
}

// For a stream of unknown length: the RIFF and data sizes become all ones, since the header can
// never be rewritten.
std::vector<std::uint8_t> OpenEndedHeaderBytes(const OutputLayout& layout) {
    std::vector<std::uint8_t> bytes = OutputHeaderBytes(layout, 0, false);
    // The RIFF size at byte 4, the data size in the header's last 4 bytes.
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = 0xFF;
        bytes[bytes.size() - 4 + i] = 0xFF;
    }
    return bytes;
}

// RF64 is chosen from the expected frame count before any frame is written.
WaveWriter::WaveWriter(BinaryFile& file, const OutputLayout& layout, std::uint64_t expectedFrames, bool expectedExact)
    : file_(file),
      layout_(layout),
      rf64_(NeedsRf64(layout, expectedFrames)),
      streaming_(!file.IsRegularFile()),
      sizesStated_(streaming_ && expectedExact),
      statedFrames_(expectedFrames) {
    // A stream of unknown length cannot state its sizes, so it gets the open-ended header and
    // never RF64.
    if (streaming_ && !sizesStated_) {
        rf64_ = false;
        const std::vector<std::uint8_t> header = OpenEndedHeaderBytes(layout_);
        file_.Write(header.data(), header.size());
        return;
    }
    // A regular file gets a header for 0 frames, rewritten by Finish. A stream with an exact count
    // states that count now, because it cannot seek back.
    const std::vector<std::uint8_t> header = OutputHeaderBytes(layout_, sizesStated_ ? statedFrames_ : 0, rf64_);
    file_.Write(header.data(), header.size());
}

std::size_t WaveWriter::FramesTaken(std::size_t frames) const {
    if (!sizesStated_) return frames;
    // Caps writes at the stated count: with 100 stated and 90 written, a request for 20 takes 10.
    return static_cast<std::size_t>(std::min<std::uint64_t>(frames, statedFrames_ - frames_));
}

void WaveWriter::WriteStereoFrames(const StereoFrame* frames, std::size_t count) {
    count = FramesTaken(count);
    file_.Write(frames, count * sizeof(StereoFrame));
    frames_ += count;
}

void WaveWriter::WriteSamples(const double* samples, std::size_t frames, SampleQuantiser& quantiser) {
    frames = FramesTaken(frames);
    if (frames == 0) return;
    const std::size_t count = frames * static_cast<std::size_t>(layout_.channels);
    bytes_.resize(count * SampleBytes(layout_.format));
    quantiser.Quantise(samples, count, bytes_.data());
    file_.Write(bytes_.data(), bytes_.size());
    frames_ += frames;
}

void WaveWriter::Finish() {
    if (streaming_) {
        // An open-ended stream already carries its all-ones sizes, so nothing is left to write.
        if (!sizesStated_) return;
        // Silence for the frames the header stated and the input did not give.
        const std::vector<std::uint8_t> silence(64 * 1024, 0);
        // For example, 100 frames stated, 90 given, stereo Int16: 40 bytes of silence.
        std::uint64_t missingBytes = (statedFrames_ - frames_) * FrameBytes(layout_);
        frames_ = statedFrames_;
        missingBytes += (frames_ * FrameBytes(layout_)) & 1u;  // the pad byte
        while (missingBytes > 0) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(missingBytes, silence.size()));
            file_.Write(silence.data(), count);
            missingBytes -= count;
        }
        return;
    }
    // A file written without RF64 that outgrew 4 GiB cannot take its real sizes in the header, so
    // this raises.
    if (!rf64_ && NeedsRf64(layout_, frames_)) {
        throw SondrelError(messages::kOutputTooLarge, file_.Name());
    }
    const std::uint64_t dataBytes = frames_ * FrameBytes(layout_);
    // An odd data length needs the pad byte that the RIFF size already counts.
    if ((dataBytes & 1u) != 0) {
        const std::uint8_t pad = 0;
        file_.Write(&pad, 1);
    }
    // Same layout and RF64 choice as at construction, so the header has the same length and
    // overwrites no sample.
    const std::vector<std::uint8_t> header = OutputHeaderBytes(layout_, frames_, rf64_);
    file_.SeekTo(0);
    file_.Write(header.data(), header.size());
}
