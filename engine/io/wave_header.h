// The RIFF/WAVE header: reading an input's, writing the output's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "io/binary_file.h"

inline constexpr std::size_t kWaveHeaderBytes = 44;

// The canonical 44-byte header, field by field (little-endian on disk).
struct WaveHeader {
    std::array<char, 4> riffId{'R', 'I', 'F', 'F'};
    std::uint32_t riffSize = 0;  // file length less 8
    std::array<char, 4> waveId{'W', 'A', 'V', 'E'};
    std::array<char, 4> fmtId{'f', 'm', 't', ' '};
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;  // integer PCM
    std::uint16_t channels = 2;
    std::int32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::array<char, 4> dataId{'d', 'a', 't', 'a'};
    std::uint32_t dataSize = 0;  // bytes of sample data
};

std::array<std::uint8_t, kWaveHeaderBytes> EncodeWaveHeader(const WaveHeader& header);
WaveHeader DecodeWaveHeader(const std::uint8_t* bytes);  // 44 bytes

// Bytes 8 to 14 read "WAVEfmt": what makes a file a WAV file at all.
bool HasWaveSignature(const std::uint8_t* bytes);  // at least 15 bytes

// The sample encodings of a format chunk, once WAVE_FORMAT_EXTENSIBLE has
// been resolved to its subformat.
inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// An input of the WAV family (RIFF WAVE, RF64, BW64) opened for reading,
// standing at its first sample byte.
struct WaveInput {
    BinaryFile file;
    WaveHeader header;             // sizes and format as the file states them
    std::uint64_t dataOffset = 0;  // where the sample data begins
    // The bytes of sample data to read: the stated size, or all bytes to the
    // end of the file when the stated size is 0, 0xFFFFFFFF or points past
    // the end (what writers that stream, or pass 4 GiB, leave behind).
    std::uint64_t dataBytes = 0;
    std::uint16_t encoding = kFormatPcm;  // kFormatPcm, kFormatFloat or another tag
    std::uint32_t channelMask = 0;        // speaker positions; 0 when none is stated
};

// Opens a WAV family input and finds its "fmt " and "data" chunks, skipping
// any other chunk (odd sizes honour their pad byte); RF64 and BW64 take
// their sizes from the "ds64" chunk. The walk reads the chunk headers in
// blocks and seeks past the bodies, so a file of millions of chunks or of
// huge ones costs little. Returns nothing when the file is no WAV file:
// neither "WAVEfmt" at bytes 8 to 14 nor "RF64"/"BW64" and "WAVE" at 0 and 8
// (the file is then closed). Raises the file layer's errors and "Read
// beyond end of file" when the header or its chunks are cut short.
std::optional<WaveInput> OpenWaveFile(const std::string& fileName);

// OpenWaveFile for the classic 16-bit stereo integer PCM only: anything
// else raises a clear error naming what it is.
std::optional<WaveInput> OpenWaveInput(const std::string& fileName);

// The canonical output header for an input header (its channels and sample
// width) and an output sample rate; its two sizes are the input's until the
// writer sets them (wave_writer.h).
WaveHeader MakeOutputHeader(const WaveHeader& inputHeader, std::int32_t sampleRate);
