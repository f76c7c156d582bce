/*
 * Reads and writes the RIFF/WAVE header of 16-bit stereo integer PCM files. Little-endian helpers
 * move single fields to and from fixed offsets, and EncodeWaveHeader and DecodeWaveHeader map the
 * 44-byte canonical layout field by field. OpenWaveInput takes that layout as it is when "data"
 * stands at byte 36, and otherwise walks the chunks from byte 12; on both paths ReadFormatChunk
 * refuses any other format. For the output, MakeOutputHeader builds a header from the input's with
 * a new rate, and FinishOutputHeader rewrites it at byte 0 once the frame count is known.
 */
#include "wave_header.h"

#include <algorithm>
#include <cstring>

#include "errors.h"

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The tail of the KSDATAFORMAT_SUBTYPE_PCM GUID, after its two-byte format code.
constexpr std::uint8_t kSubformatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t ReadU16(const std::uint8_t* bytes) {
    // Each byte is promoted to int before the shift, so bytes 0x44 0xAC read as 0xAC44, which is
    // 44100.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t ReadU32(const std::uint8_t* bytes) {
    // Every byte is widened to 32 bits first, so the shift by 24 stays within an unsigned type.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void WriteU16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteU32(std::uint8_t* bytes, std::uint32_t value) {
    // Lowest byte first: i = 0 writes bits 0 to 7 and i = 3 writes bits 24 to 31.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<char, 4> ReadTag(const std::uint8_t* bytes) {
    return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
            static_cast<char>(bytes[3])};
}

bool TagIs(const std::uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// For example, 6 channels, 24 bits and tag 3 give "6-channel 24-bit floating-point"; an unknown
// tag is shown by its number.
std::string DescribeFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint16_t bits) {
    std::string channelText = channels == 1   ? "mono"
                              : channels == 2 ? "stereo"
                                              : std::to_string(channels) + "-channel";
    std::string encoding = formatTag == kFormatPcm     ? "PCM"
                           : formatTag == kFormatFloat ? "floating-point"
                                                       : "format " + std::to_string(formatTag);
    return channelText + " " + std::to_string(bits) + "-bit " + encoding;
}

// Takes the format of a "fmt " chunk body and refuses all but 16-bit stereo
// integer PCM: anything else would be read as noise.
void ReadFormatChunk(const std::uint8_t* body, std::uint32_t size, WaveHeader& header) {
    // The 16 bytes read below are the least a format chunk can hold, so a shorter chunk is refused
    // before anything is read.
    if (size < 16) throw SondrelError("Unsupported WAV file: its format chunk is too short");
    header.formatTag = ReadU16(body);
    header.channels = ReadU16(body + 2);
    header.sampleRate = static_cast<std::int32_t>(ReadU32(body + 4));
    header.byteRate = ReadU32(body + 8);
    header.blockAlign = ReadU16(body + 12);
    header.bitsPerSample = ReadU16(body + 14);

    std::uint16_t encoding = header.formatTag;
    // An extensible format counts as PCM only when its chunk is at least 40 bytes long and the
    // subformat GUID tail at body offset 26 matches; its two-byte code at offset 24 then replaces
    // the tag for the check. header.formatTag keeps the extensible tag.
    if (encoding == kFormatExtensible && size >= 40 &&
        std::memcmp(body + 26, kSubformatGuidTail, sizeof kSubformatGuidTail) == 0) {
        encoding = ReadU16(body + 24);
    }
    // Only the encoding, channel count and bit depth are checked; the byte rate and block align
    // are kept as the file states them.
    if (encoding != kFormatPcm || header.channels != 2 || header.bitsPerSample != 16) {
        throw SondrelError("Unsupported WAV format: " +
                           DescribeFormat(encoding, header.channels, header.bitsPerSample) +
                           " (16-bit stereo PCM is needed)");
    }
}

}  // namespace

std::array<std::uint8_t, kWaveHeaderBytes> EncodeWaveHeader(const WaveHeader& header) {
    std::array<std::uint8_t, kWaveHeaderBytes> bytes{};
    std::memcpy(&bytes[0], header.riffId.data(), 4);
    WriteU32(&bytes[4], header.riffSize);
    std::memcpy(&bytes[8], header.waveId.data(), 4);
    std::memcpy(&bytes[12], header.fmtId.data(), 4);
    WriteU32(&bytes[16], header.fmtSize);
    WriteU16(&bytes[20], header.formatTag);
    WriteU16(&bytes[22], header.channels);
    // The signed rate is written as the same bit pattern in an unsigned 32-bit field.
    WriteU32(&bytes[24], static_cast<std::uint32_t>(header.sampleRate));
    WriteU32(&bytes[28], header.byteRate);
    WriteU16(&bytes[32], header.blockAlign);
    WriteU16(&bytes[34], header.bitsPerSample);
    std::memcpy(&bytes[36], header.dataId.data(), 4);
    WriteU32(&bytes[40], header.dataSize);
    return bytes;
}

// No field is checked here; ReadFormatChunk and the chunk walk in OpenWaveInput decide what is
// accepted.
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

bool HasWaveSignature(const std::uint8_t* bytes) { return std::memcmp(bytes + 8, "WAVEfmt", 7) == 0; }

std::optional<WaveInput> OpenWaveInput(const std::string& fileName) {
    WaveInput input;
    input.file = BinaryFile::OpenForReading(fileName);
    std::uint8_t start[kWaveHeaderBytes];
    // A file shorter than 44 bytes stops here, before its signature is tested.
    input.file.ReadExactly(start, sizeof start);
    if (!HasWaveSignature(start)) return std::nullopt;
    // The fields from bytes 36 to 43 are right only for the canonical layout; the chunk walk below
    // replaces the data tag and size.
    input.header = DecodeWaveHeader(start);

    // The canonical layout: the format at bytes 20 to 35, the data from 44.
    if (TagIs(start + 36, "data")) {
        // The format body sits at byte 20 here, and 16 is passed as its size whatever fmtSize
        // states, so the extensible test in ReadFormatChunk never passes on this path.
        ReadFormatChunk(start + 20, 16, input.header);
        input.dataOffset = kWaveHeaderBytes;
        return input;
    }

    // Walk the chunks after "WAVE": "fmt " first by the test above, then any
    // others (LIST, fact, ...) up to "data". Odd-sized chunks carry a pad byte.
    bool formatSeen = false;
    std::uint64_t position = 12;
    for (;;) {
        std::uint8_t chunkHeader[8];
        input.file.SeekTo(position);
        input.file.ReadExactly(chunkHeader, sizeof chunkHeader);
        const std::uint32_t size = ReadU32(chunkHeader + 4);
        const std::uint64_t bodyStart = position + 8;
        // A "data" chunk ends the walk, and reaching one before any format chunk is refused.
        if (TagIs(chunkHeader, "data")) {
            if (!formatSeen) throw SondrelError("Unsupported WAV file: no format chunk before the data");
            input.header.dataId = ReadTag(chunkHeader);
            input.header.dataSize = size;
            input.dataOffset = bodyStart;
            return input;
        }
        // The chunk at byte 12 is the format chunk: "WAVEfmt" said so.
        if ((position == 12 || TagIs(chunkHeader, "fmt ")) && !formatSeen) {
            // Zero-filled, so a chunk shorter than 40 bytes leaves the rest at zero. The real size
            // still goes to ReadFormatChunk, which checks both its minimum and the 40-byte
            // extensible test against it.
            std::uint8_t body[40] = {};
            const std::uint32_t wanted = std::min<std::uint32_t>(size, sizeof body);
            input.file.ReadExactly(body, wanted);
            ReadFormatChunk(body, size, input.header);
            input.header.fmtSize = size;
            formatSeen = true;
        }
        // A chunk at 36 of size 25 has its body at 44, and the next chunk begins at 44 + 25 + 1 =
        // 70. The walk ends only at "data" or when a read runs past the end of the file.
        position = bodyStart + size + (size & 1u);
    }
}

std::optional<std::int32_t> ProbeWaveSampleRate(const std::string& fileName) {
    // The file is closed before the signature test, so neither answer leaves it open.
    BinaryFile file = BinaryFile::OpenForReading(fileName);
    std::uint8_t start[kWaveHeaderBytes];
    file.ReadExactly(start, sizeof start);
    file.Close();
    if (!HasWaveSignature(start)) return std::nullopt;
    // With "WAVEfmt" at byte 8, the format body starts at 20, so bytes 24 to 27 hold its sample
    // rate whatever chunks follow.
    return static_cast<std::int32_t>(ReadU32(start + 24));
}

WaveHeader MakeOutputHeader(const WaveHeader& inputHeader, std::int32_t sampleRate) {
    WaveHeader header;  // tags, fmtSize 16 and formatTag 1 by default
    header.riffSize = inputHeader.riffSize;
    header.channels = inputHeader.channels;
    header.sampleRate = sampleRate;
    header.bitsPerSample = inputHeader.bitsPerSample;
    const std::uint32_t channels = inputHeader.channels;
    const std::uint32_t bits = inputHeader.bitsPerSample;
    // With 2 channels, 48000 Hz and 16 bits this gives 2 * 48000 * 16 / 8 = 192000 bytes a second,
    // and a block align of 2 * 16 / 8 = 4.
    header.byteRate = (channels * static_cast<std::uint32_t>(sampleRate) * bits) >> 3;
    header.blockAlign = static_cast<std::uint16_t>((channels * bits) >> 3);
    header.dataSize = inputHeader.dataSize;
    return header;
}

void FinishOutputHeader(BinaryFile& outputFile, WaveHeader& header, std::uint64_t frames) {
    // Each frame counts as 4 bytes, the size of a 16-bit stereo frame. So 1000 frames give a
    // dataSize of 4000 and a riffSize of 4036, where 36 is the 44 header bytes less the 8 of the
    // RIFF tag and size. Both values fit their fields only up to kMaxOutputFrames.
    header.dataSize = static_cast<std::uint32_t>(4 * frames);
    header.riffSize = static_cast<std::uint32_t>(4 * frames + 36);
    const auto bytes = EncodeWaveHeader(header);
    // Overwrites the first 44 bytes of the output file in place.
    outputFile.SeekTo(0);
    outputFile.Write(bytes.data(), bytes.size());
}
