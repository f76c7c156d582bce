/*
 * Opens inputs of the WAV family and converts the canonical 44-byte header to and from its fields.
 * OpenWaveFile reads the first 44 bytes and rejects a file that has neither the "WAVEfmt" nor the
 * RF64/BW64 signature. When "data" stands at byte 36 it reads the format and sizes straight from
 * those bytes. Otherwise FindFormatAndData walks the chunks from byte 12 through a ChunkWindow
 * until it meets "data", taking the format from ReadFormatChunk and, in large files, the sizes
 * from ds64. OpenWaveInput then narrows the result to 16-bit stereo integer PCM, and
 * MakeOutputHeader derives the output's canonical header.
 */
#include "io/wave_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "io/little_endian.h"

namespace {

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs, after their two-byte format code.
constexpr std::uint8_t kSubformatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A 32-bit size field that stands for "look in ds64" (RF64) or "unknown".
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFF;

// Copies the four bytes as they stand, with no closing zero, so a tag compares as a fixed
// four-character array.
std::array<char, 4> ReadTag(const std::uint8_t* bytes) {
    return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
            static_cast<char>(bytes[3])};
}

// Compares exactly four bytes, so `tag` must have four characters; "fmt " needs its trailing
// space.
bool TagIs(const std::uint8_t* bytes, const char* tag) {
    return std::memcmp(bytes, tag, 4) == 0;
}

// Builds the text for the error of OpenWaveInput. For example, encoding 3, 6 channels and 32 bits
// give "6-channel 32-bit floating-point", and encoding 2, mono, 4 bits give "mono 4-bit format 2".
std::string DescribeFormat(std::uint16_t encoding, std::uint16_t channels, std::uint16_t bits) {
    std::string channelText = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
    std::string encodingText = encoding == kFormatPcm     ? "PCM"
                               : encoding == kFormatFloat ? "floating-point"
                                                          : "format " + std::to_string(encoding);
    return channelText + " " + std::to_string(bits) + "-bit " + encodingText;
}

// Takes the format of a "fmt " chunk body (up to 40 bytes of it).
void ReadFormatChunk(const std::uint8_t* body, std::uint32_t size, WaveInput& input) {
    // The fields below are read at fixed offsets up to byte 15, so a shorter body cannot hold
    // them.
    if (size < 16) throw SondrelError(messages::kFormatChunkTooShort, input.file.Name());
    WaveHeader& header = input.header;
    header.formatTag = ReadU16(body);
    header.channels = ReadU16(body + 2);
    header.sampleRate = static_cast<std::int32_t>(ReadU32(body + 4));
    header.byteRate = ReadU32(body + 8);
    header.blockAlign = ReadU16(body + 12);
    header.bitsPerSample = ReadU16(body + 14);
    // The encoding starts as the raw tag. An extensible chunk is resolved to its subformat only
    // when it is at least 40 bytes long and its GUID tail matches; otherwise the encoding stays
    // 0xFFFE.
    input.encoding = header.formatTag;
    if (header.formatTag == kFormatExtensible && size >= 40 &&
        std::memcmp(body + 26, kSubformatGuidTail, sizeof kSubformatGuidTail) == 0) {
        // Offset 24 holds the subformat's two-byte code, ahead of the GUID tail checked at 26, and
        // offset 20 holds the channel mask. This is the same layout that OutputHeaderBytes writes.
        input.encoding = ReadU16(body + 24);
        input.channelMask = ReadU32(body + 20);
    }
}

// Reads the chunk headers of a file through a window of 64 KiB, so that
// walking many small chunks costs one read per window, and a large chunk's
// body is passed over by moving the window.
class ChunkWindow {
public:
    // The 64 KiB buffer is allocated once; start_ and filled_ say which file bytes it holds. Every
    // request must be no larger than the window; the callers here ask for at most 40 bytes.
    explicit ChunkWindow(BinaryFile& file) : file_(file), bytes_(kWindowBytes) {}

    // `count` bytes at `position`, or nothing when the file ends before.
    const std::uint8_t* At(std::uint64_t position, std::size_t count) {
        // Refills from `position` itself when the request begins before the window or ends past
        // its filled part. For example, with bytes 0 to 65535 loaded, 8 bytes at 65530 would end
        // at 65538, so the window is re-read from 65530. A jump past a large body lands outside
        // the window the same way.
        if (position < start_ || position + count > start_ + filled_) {
            file_.SeekTo(position);
            start_ = position;
            filled_ = file_.ReadUpTo(bytes_.data(), bytes_.size());
        }
        // Still short after a fresh read from `position` means the file ends before `position +
        // count`.
        if (position + count > start_ + filled_) return nullptr;
        return bytes_.data() + (position - start_);
    }

private:
    static constexpr std::size_t kWindowBytes = 64 * 1024;
    BinaryFile& file_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// Turns a short window into the "read beyond end" error, so a truncated chunk list stops the walk
// instead of looping.
const std::uint8_t* ChunkBytes(ChunkWindow& window, std::uint64_t position, std::size_t count, const BinaryFile& file) {
    const std::uint8_t* bytes = window.At(position, count);
    if (bytes == nullptr) throw SondrelError(messages::kReadBeyondEnd, file.Name());
    return bytes;
}

// The sizes that an RF64 or BW64 file keeps in its "ds64" chunk.
struct LargeSizes {
    std::uint64_t riffSize = 0;
    // Used only when the data chunk's own 32-bit size is all ones, and only if ds64 came before
    // "data".
    std::uint64_t dataSize = 0;
};

// Walks the chunks after "WAVE" up to "data" and fills in the input.
void FindFormatAndData(WaveInput& input, bool large) {
    ChunkWindow window(input.file);
    const std::uint64_t fileSize = input.file.Size();
    LargeSizes largeSizes;
    bool formatSeen = false;
    // Byte 12 is the first chunk after "RIFF", its size and "WAVE".
    std::uint64_t position = 12;
    // The walk ends only at the "data" chunk, or by the error ChunkBytes raises when the file ends
    // first.
    for (;;) {
        const std::uint8_t* chunkHeader = ChunkBytes(window, position, 8, input.file);
        const std::uint32_t size = ReadU32(chunkHeader + 4);
        const std::array<char, 4> tag = ReadTag(chunkHeader);
        const std::uint64_t bodyStart = position + 8;
        if (TagIs(chunkHeader, "data")) {
            if (!formatSeen) {
                throw SondrelError(messages::kNoFormatChunk, input.file.Name());
            }
            input.header.dataId = tag;
            input.header.dataSize = size;
            input.dataOffset = bodyStart;
            // For example, an RF64 data chunk with size 0xFFFFFFFF and a ds64 data size of
            // 5,000,000,000 states 5e9 bytes. If only 4e9 bytes follow bodyStart, the stated size
            // exceeds what is present and dataBytes becomes 4e9.
            const std::uint64_t stated = large && size == kSizeUnknown ? largeSizes.dataSize : size;
            const std::uint64_t present = fileSize > bodyStart ? fileSize - bodyStart : 0;
            // In a classic file the all-ones size marks a streamed or unknown length, so the bytes
            // present are used, as they are for a stated 0.
            const bool unknown = stated == 0 || (!large && size == kSizeUnknown) || stated > present;
            input.dataBytes = unknown ? present : stated;
            // Leaves the file at the first sample byte for the sample reader.
            input.file.SeekTo(bodyStart);
            return;
        }
        // Only a ds64 body of at least 16 bytes is read, for its two 64-bit sizes.
        if (large && TagIs(chunkHeader, "ds64") && size >= 16) {
            const std::uint8_t* body = ChunkBytes(window, bodyStart, 16, input.file);
            largeSizes.riffSize = ReadU64(body);
            largeSizes.dataSize = ReadU64(body + 8);
        }
        // A classic file's chunk at byte 12 is the format chunk: "WAVEfmt"
        // said so.
        if ((position == 12 || TagIs(chunkHeader, "fmt ")) && !formatSeen && !TagIs(chunkHeader, "ds64")) {
            // Zero-filled, so a chunk shorter than 40 bytes leaves the unread tail at zero.
            // ReadFormatChunk receives the true size, so it still checks 16 and 40 against that
            // size.
            std::uint8_t body[40] = {};
            const std::size_t wanted = std::min<std::uint32_t>(size, sizeof body);
            std::memcpy(body, ChunkBytes(window, bodyStart, wanted, input.file), wanted);
            ReadFormatChunk(body, size, input);
            input.header.fmtSize = size;
            formatSeen = true;
        }
        // Odd sizes carry a pad byte: a 17-byte body at bodyStart puts the next header at
        // bodyStart + 18.
        position = bodyStart + size + (size & 1u);
    }
}

}  // namespace

// Writes each field at its fixed canonical offset, little-endian, the inverse of DecodeWaveHeader.
std::array<std::uint8_t, kWaveHeaderBytes> EncodeWaveHeader(const WaveHeader& header) {
    std::array<std::uint8_t, kWaveHeaderBytes> bytes{};
    std::memcpy(&bytes[0], header.riffId.data(), 4);
    WriteU32(&bytes[4], header.riffSize);
    std::memcpy(&bytes[8], header.waveId.data(), 4);
    std::memcpy(&bytes[12], header.fmtId.data(), 4);
    WriteU32(&bytes[16], header.fmtSize);
    WriteU16(&bytes[20], header.formatTag);
    WriteU16(&bytes[22], header.channels);
    WriteU32(&bytes[24], static_cast<std::uint32_t>(header.sampleRate));
    WriteU32(&bytes[28], header.byteRate);
    WriteU16(&bytes[32], header.blockAlign);
    WriteU16(&bytes[34], header.bitsPerSample);
    std::memcpy(&bytes[36], header.dataId.data(), 4);
    WriteU32(&bytes[40], header.dataSize);
    return bytes;
}

// Reads the 44 bytes as if canonical. When the file's layout differs, OpenWaveFile resets the
// format fields, fmtSize, dataId and dataSize from the chunks it actually finds.
WaveHeader DecodeWaveHeader(const std::uint8_t* bytes) {
    WaveHeader header;
    header.riffId = ReadTag(bytes);
    header.riffSize = ReadU32(bytes + 4);
    header.waveId = ReadTag(bytes + 8);
    header.fmtId = ReadTag(bytes + 12);
    header.fmtSize = ReadU32(bytes + 16);
    header.formatTag = ReadU16(bytes + 20);
    header.channels = ReadU16(bytes + 22);
    header.sampleRate = static_cast<std::int32_t>(ReadU32(bytes + 24));
    header.byteRate = ReadU32(bytes + 28);
    header.blockAlign = ReadU16(bytes + 32);
    header.bitsPerSample = ReadU16(bytes + 34);
    header.dataId = ReadTag(bytes + 36);
    header.dataSize = ReadU32(bytes + 40);
    return header;
}

// Compares 7 bytes from offset 8, so `bytes` must hold at least 15.
bool HasWaveSignature(const std::uint8_t* bytes) {
    return std::memcmp(bytes + 8, "WAVEfmt", 7) == 0;
}

std::optional<WaveInput> OpenWaveFile(const std::string& fileName) {
    WaveInput input;
    input.file = BinaryFile::OpenForReading(fileName);
    std::uint8_t start[kWaveHeaderBytes];
    input.file.ReadExactly(start, sizeof start);
    // RF64 or BW64 counts as a WAV family file only with "WAVE" at byte 8.
    const bool large = (TagIs(start, "RF64") || TagIs(start, "BW64")) && TagIs(start + 8, "WAVE");
    if (!HasWaveSignature(start) && !large) return std::nullopt;
    input.header = DecodeWaveHeader(start);

    // The canonical layout: the format at bytes 20 to 35, the data from 44.
    if (!large && TagIs(start + 36, "data")) {
        // The size is passed as 16, so an extensible tag is never resolved here and its encoding
        // stays 0xFFFE.
        ReadFormatChunk(start + 20, 16, input);
        input.header.fmtSize = 16;
        const std::uint64_t fileSize = input.file.Size();
        const std::uint64_t present = fileSize > kWaveHeaderBytes ? fileSize - kWaveHeaderBytes : 0;
        const std::uint32_t stated = input.header.dataSize;
        input.dataOffset = kWaveHeaderBytes;
        // For example, a stated size of 0 in a file of 1,044 bytes gives dataBytes 1,000, all
        // bytes after the header.
        input.dataBytes = stated == 0 || stated == kSizeUnknown || stated > present ? present : stated;
        return input;
    }
    FindFormatAndData(input, large);
    return input;
}

std::optional<WaveInput> OpenWaveInput(const std::string& fileName) {
    std::optional<WaveInput> input = OpenWaveFile(fileName);
    if (!input) return input;
    const WaveHeader& header = input->header;
    // Anything but 16-bit stereo integer PCM raises, naming the format; for example, a mono 24-bit
    // PCM input reports "mono 24-bit PCM".
    if (input->encoding != kFormatPcm || header.channels != 2 || header.bitsPerSample != 16) {
        throw SondrelError(
            messages::NotClassicWave(DescribeFormat(input->encoding, header.channels, header.bitsPerSample)), fileName);
    }
    return input;
}

WaveHeader MakeOutputHeader(const WaveHeader& inputHeader, std::int32_t sampleRate) {
    WaveHeader header;  // tags, fmtSize 16 and formatTag 1 by default
    // The two sizes are copied from the input until the writer sets them.
    header.riffSize = inputHeader.riffSize;
    header.channels = inputHeader.channels;
    header.sampleRate = sampleRate;
    header.bitsPerSample = inputHeader.bitsPerSample;
    const std::uint32_t channels = inputHeader.channels;
    const std::uint32_t bits = inputHeader.bitsPerSample;
    // Computed in 32 bits. For example, 2 channels at 48,000 Hz and 16 bits give 1,536,000 >> 3 =
    // 192,000 bytes a second, and a block align of 32 >> 3 = 4.
    header.byteRate = (channels * static_cast<std::uint32_t>(sampleRate) * bits) >> 3;
    header.blockAlign = static_cast<std::uint16_t>((channels * bits) >> 3);
    header.dataSize = inputHeader.dataSize;
    return header;
}
