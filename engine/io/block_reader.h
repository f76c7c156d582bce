// Reads the sample data of a WAV input in blocks of kBlockFrames frames (for
// 16-bit stereo: 131,072 bytes), as the peak scan and the conversion run
// both do. Internal to the engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/binary_file.h"

inline constexpr std::size_t kBlockBytes = 131072;
inline constexpr std::size_t kBlockFrames = kBlockBytes / 4;

struct StereoFrame {
    std::int16_t left;
    std::int16_t right;
};
static_assert(sizeof(StereoFrame) == 4);

class BlockReader {
public:
    // `dataBytes`: the bytes of sample data there are to read; `frameBytes`
    // the bytes of one frame.
    explicit BlockReader(std::uint64_t dataBytes, std::size_t frameBytes = sizeof(StereoFrame))
        : dataBytes_(static_cast<double>(dataBytes)),
          remaining_(static_cast<std::int64_t>(dataBytes)),
          frameBytes_(frameBytes) {}

    // Reads the next block of up to `maxFrames` frames (at most
    // kBlockFrames) into `frames` and returns how many whole frames came; a
    // short read is no error, trailing bytes of a partial frame are ignored.
    std::size_t ReadBlock(BinaryFile& file, void* frames, std::size_t maxFrames = kBlockFrames) {
        const auto blockBytes = static_cast<std::int64_t>(maxFrames * frameBytes_);
        remaining_ -= blockBytes;
        const std::int64_t wanted = remaining_ > 0 ? blockBytes : remaining_ + blockBytes;
        const std::size_t got = file.ReadUpTo(frames, static_cast<std::size_t>(wanted));
        return got / frameBytes_;
    }

    // True once the data has been asked for in full.
    bool Finished() const { return remaining_ <= 0; }

    // 100 x (1 - r / D), r the part of the data not yet asked for; no data
    // at all is complete at once.
    int Progress() const {
        if (dataBytes_ == 0) return 100;
        const double left = remaining_ > 0 ? static_cast<double>(remaining_) : 0.0;
        return static_cast<int>(std::nearbyint(100.0 * (1.0 - left / dataBytes_)));
    }

private:
    double dataBytes_;
    std::int64_t remaining_;
    std::size_t frameBytes_;
};
