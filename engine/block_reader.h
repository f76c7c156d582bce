// Reads the stated sample data of an input in blocks of 131,072 bytes, as the
// peak scan and the conversion run both do. Internal to the engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "wave_header.h"

inline constexpr std::size_t kBlockBytes = 131072;
inline constexpr std::size_t kBlockFrames = kBlockBytes / 4;

struct StereoFrame {
    std::int16_t left;
    std::int16_t right;
};
static_assert(sizeof(StereoFrame) == 4);

class BlockReader {
public:
    explicit BlockReader(std::uint32_t statedDataSize)
        : statedSize_(statedDataSize), remaining_(statedDataSize) {}

    // Reads the next block into `frames` (room for kBlockFrames) and returns
    // how many whole frames came; a short read is no error, trailing bytes of
    // a partial frame are ignored.
    std::size_t ReadBlock(BinaryFile& file, StereoFrame* frames) {
        remaining_ -= static_cast<std::int64_t>(kBlockBytes);
        const std::int64_t wanted = remaining_ > 0 ? static_cast<std::int64_t>(kBlockBytes)
                                                   : remaining_ + static_cast<std::int64_t>(kBlockBytes);
        const std::size_t got = file.ReadUpTo(frames, static_cast<std::size_t>(wanted));
        return got / 4;
    }

    // True once the stated size has been asked for in full.
    bool Finished() const { return remaining_ <= 0; }

    // 100 x (1 - r / D), r the part of the stated size not yet asked for;
    // a stated size of 0 is complete at once.
    int Progress() const {
        if (statedSize_ == 0) return 100;
        const double left = remaining_ > 0 ? static_cast<double>(remaining_) : 0.0;
        return static_cast<int>(std::nearbyint(100.0 * (1.0 - left / statedSize_)));
    }

private:
    double statedSize_;
    std::int64_t remaining_;
};
