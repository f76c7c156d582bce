// bench-loudness FILE: the four loudness figures of sondrel-convert -m, from a
// bare libebur128 loop of our own (one state, one thread, true peak on), as
// the reference that -m is measured against for both its figures and its
// speed. Prints them with two decimals, "-inf" where a figure is undefined.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <ebur128.h>

#include "bench_audio.h"

namespace {

// The libebur128 role of a libsndfile channel position.
int Role(int position) {
    // Rear and side surrounds share the two surround roles, and the low-frequency channel is left
    // out of the measurement. Any position not listed here is measured as a centre channel.
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return EBUR128_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return EBUR128_RIGHT;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return EBUR128_CENTER;
    case SF_CHANNEL_MAP_LFE: return EBUR128_UNUSED;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT: return EBUR128_LEFT_SURROUND;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_CENTER;
    }
}

// The WAV order when a file names no positions: FL FR FC LFE BL BR SL SR.
int DefaultPosition(int channel) {
    static const int kOrder[] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                 SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                 SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    // Channels past the eighth have no default position and fall back to centre.
    return channel < 8 ? kOrder[channel] : SF_CHANNEL_MAP_CENTER;
}

// ebur128_destroy takes the address of the pointer, so the deleter passes the address of its own
// copy. With it, unique_ptr frees the state on every way out of the try block, throws included.
struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// With `level` set, `value` is a linear peak (1.0 = full scale) turned into decibels: 1.0 prints
// 0.00 and 0.5 prints -6.02. Zero, a failed status or any non-finite result prints as -inf.
void Print(const char* name, int status, double value, const char* unit, bool level) {
    if (level) value = value > 0.0 ? 20.0 * std::log10(value) : -HUGE_VAL;
    if (status != EBUR128_SUCCESS || !std::isfinite(value)) {
        std::printf("%s: -inf %s\n", name, unit);
    } else {
        std::printf("%s: %.2f %s\n", name, value, unit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench-loudness FILE\n", stderr);
        return 2;
    }
    try {
        SF_INFO info{};
        const bench::SoundFile file(argv[1], SFM_READ, info);
        const auto channels = static_cast<unsigned>(info.channels);
        std::unique_ptr<ebur128_state, StateDeleter> state(
            ebur128_init(channels, static_cast<unsigned long>(info.samplerate),
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
        if (!state) throw std::runtime_error("libebur128 could not be set up");
        // A mono file keeps libebur128's default role for its only channel.
        if (channels > 1) {
            std::vector<int> positions(channels);
            // When the file holds no channel map the query returns false, and the default WAV
            // order stands in for every channel.
            const bool named = sf_command(file.get(), SFC_GET_CHANNEL_MAP_INFO, positions.data(),
                                          static_cast<int>(positions.size() * sizeof(int))) == SF_TRUE;
            for (unsigned channel = 0; channel < channels; ++channel) {
                const int position = named ? positions[channel] : DefaultPosition(static_cast<int>(channel));
                ebur128_set_channel(state.get(), channel, Role(position));
            }
        }

        // 16-bit files go to the library as they are; anything else as float.
        constexpr sf_count_t kBlock = 16384;
        // SF_FORMAT_SUBMASK picks out the sample encoding, so a 16-bit PCM file in any container
        // takes the short path.
        const bool sixteenBit = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
        // Only the buffer of the chosen path gets room, for kBlock interleaved frames.
        std::vector<short> shorts(sixteenBit ? static_cast<std::size_t>(kBlock) * channels : 0);
        std::vector<float> floats(sixteenBit ? 0 : static_cast<std::size_t>(kBlock) * channels);
        for (;;) {
            const sf_count_t frames = sixteenBit ? sf_readf_short(file.get(), shorts.data(), kBlock)
                                                 : sf_readf_float(file.get(), floats.data(), kBlock);
            // A read of zero frames marks the end of the file.
            if (frames <= 0) break;
            const int status =
                sixteenBit ? ebur128_add_frames_short(state.get(), shorts.data(), static_cast<std::size_t>(frames))
                           : ebur128_add_frames_float(state.get(), floats.data(), static_cast<std::size_t>(frames));
            if (status != EBUR128_SUCCESS) throw std::runtime_error("libebur128 failed to measure");
        }

        double value = 0.0;
        // A non-finite loudness, for example when no block passes the gate, still prints as -inf.
        int status = ebur128_loudness_global(state.get(), &value);
        Print("Integrated loudness", status, value, "LUFS", false);
        status = ebur128_loudness_range(state.get(), &value);
        Print("Loudness range", status, value, "LU", false);
        double truePeak = 0.0;
        double samplePeak = 0.0;
        // The reported peak is the largest over all channels, and channels whose query fails are
        // skipped. Starting from 0.0 means a silent file prints -inf for both peaks.
        for (unsigned channel = 0; channel < channels; ++channel) {
            if (ebur128_true_peak(state.get(), channel, &value) == EBUR128_SUCCESS)
                truePeak = std::max(truePeak, value);
            if (ebur128_sample_peak(state.get(), channel, &value) == EBUR128_SUCCESS) {
                samplePeak = std::max(samplePeak, value);
            }
        }
        // Success is passed because each channel's failure was already filtered out above.
        Print("True peak", EBUR128_SUCCESS, truePeak, "dBTP", true);
        Print("Sample peak", EBUR128_SUCCESS, samplePeak, "dBFS", true);
    } catch (const std::exception& error) {
        // Failures exit with 1, while a wrong argument count exits with 2.
        std::fprintf(stderr, "bench-loudness: %s\n", error.what());
        return 1;
    }
    return 0;
}
