/*
 * Translates between a WAV channel mask and a per-channel list of speaker bits, in both
 * directions. Where a mask cannot describe the channels, SpeakersOfMask falls back to
 * DefaultSpeakers.
 */
#include "base/audio_format.h"

#include <bit>

// A count of 0 or less gives an empty list, while channels beyond the eighth get
// speaker::kUnknown.
std::vector<std::uint32_t> DefaultSpeakers(int channels) {
    if (channels == 1) return {speaker::kUnknown};
    static constexpr std::uint32_t kWaveOrder[] = {speaker::kFrontLeft,    speaker::kFrontRight, speaker::kFrontCentre,
                                                   speaker::kLowFrequency, speaker::kBackLeft,   speaker::kBackRight,
                                                   speaker::kSideLeft,     speaker::kSideRight};
    std::vector<std::uint32_t> speakers;
    for (int channel = 0; channel < channels; ++channel) {
        speakers.push_back(channel < 8 ? kWaveOrder[channel] : speaker::kUnknown);
    }
    return speakers;
}

std::vector<std::uint32_t> SpeakersOfMask(std::uint32_t mask, int channels) {
    // A mask must name exactly one speaker per channel: 0x3F with 6 channels gives FL FR FC LFE BL
    // BR, while 0x3 with 6 channels falls back to the default order.
    if (mask == 0 || std::popcount(mask) != channels) return DefaultSpeakers(channels);
    std::vector<std::uint32_t> speakers;
    // The loop ends when the bit shifts past 0x80000000 to 0, so all 32 positions are tested in
    // ascending order.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((mask & bit) != 0) speakers.push_back(bit);
    }
    return speakers;
}

std::uint32_t ChannelMask(const std::vector<std::uint32_t>& speakers) {
    std::uint32_t mask = 0;
    for (std::uint32_t position : speakers) {
        // An unknown or repeated speaker yields 0, so {FL, FL} gives no mask, as does a mono
        // default list.
        if (position == speaker::kUnknown || (mask & position) != 0) return 0;
        mask |= position;
    }
    return mask;
}
