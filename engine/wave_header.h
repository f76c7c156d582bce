// The RIFF/WAVE header: reading an input's, writing the output's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "binary_file.h"

inline constexpr std::size_t kWaveHeaderBytes = 44;

// The canonical 44-byte header, field by field (little-endian on disk).
struct WaveHeader {
    std::array<char, 4> riffId{'R', 'I', 'F', 'F'};
    std::uint32_t riffSize = 0;     // file length less 8
    std::array<char, 4> waveId{'W', 'A', 'V', 'E'};
    std::array<char, 4> fmtId{'f', 'm', 't', ' '};
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;    // integer PCM
    std::uint16_t channels = 2;
    std::int32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::array<char, 4> dataId{'d', 'a', 't', 'a'};
    std::uint32_t dataSize = 0;     // bytes of sample data
};

std::array<std::uint8_t, kWaveHeaderBytes> EncodeWaveHeader(const WaveHeader& header);
WaveHeader DecodeWaveHeader(const std::uint8_t* bytes);  // 44 bytes

// Bytes 8 to 14 read "WAVEfmt": what makes a file a WAV file at all.
bool HasWaveSignature(const std::uint8_t* bytes);  // at least 15 bytes

// An input opened for reading, standing at its first sample byte.
struct WaveInput {
    BinaryFile file;
    WaveHeader header;              // sizes and format as the file states them
    std::uint64_t dataOffset = 0;   // where the sample data begins
};

// Opens a WAV input and finds its "fmt " and "data" chunks, skipping any other
// chunk (odd sizes honour their pad byte). Returns nothing when bytes 8 to 14
// are not "WAVEfmt" (the file is then closed). Raises the file layer's errors,
// "Read beyond end of file" when the header or its chunks are cut short, and
// a clear error for anything but 16-bit stereo integer PCM.
std::optional<WaveInput> OpenWaveInput(const std::string& fileName);

// The Open command's look into a file: its first 44 bytes. Returns the stated
// sample rate (bytes 24 to 27, signed) when bytes 8 to 14 read "WAVEfmt",
// nothing otherwise. A file of fewer than 44 bytes: "Read beyond end of file".
std::optional<std::int32_t> ProbeWaveSampleRate(const std::string& fileName);

// The output header for an input header and an output sample rate; its two
// sizes are the input's, provisional until FinishOutputHeader.
WaveHeader MakeOutputHeader(const WaveHeader& inputHeader, std::int32_t sampleRate);

// Sets the sizes for `frames` frames and rewrites the header at byte 0.
void FinishOutputHeader(BinaryFile& outputFile, WaveHeader& header, std::uint64_t frames);

// The largest frame count whose sizes still fit the header's 32-bit fields.
inline constexpr std::uint64_t kMaxOutputFrames = (0xFFFFFFFFull - 36) / 4;
