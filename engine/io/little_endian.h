// The byte order of WAV files: numbers in fields of 2, 4 and 8 bytes, least
// significant byte first.
#pragma once

#include <cstdint>

// The bytes are promoted to int before the shift, so no bits are lost; 0x34 then 0x12 give 0x1234.
inline std::uint16_t ReadU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened to 32 bits before shifting, since a byte of 0x80 or more shifted by 24 as
// an int would overflow.
inline std::uint32_t ReadU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The low four bytes, then the high four shifted up by 32.
inline std::uint64_t ReadU64(const std::uint8_t* bytes) {
    return static_cast<std::uint64_t>(ReadU32(bytes)) | static_cast<std::uint64_t>(ReadU32(bytes + 4)) << 32;
}

inline void WriteU16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Byte i takes bits 8i to 8i+7 of value; the cast keeps the low 8 bits.
inline void WriteU32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void WriteU64(std::uint8_t* bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
