// From the input's channels to the output's: the stereo downmix of a mono
// or multichannel input, or the channels kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// out[o] = sum over i of weights[o * inputs + i] x in[i], frame by frame.
struct ChannelMix {
    int inputs = 2;
    int outputs = 2;
    std::vector<double> weights;
    bool identity = true;  // outputs == inputs and every sample passes unchanged
};

// Each channel stays as it is.
ChannelMix KeepEveryChannel(int channels);

// Stereo from any input: mono to both sides; stereo as it is; from three
// channels on, after ITU-R BS.775: each side takes its front channel, the
// centre at `centreDb` and the surround channels (side and back pairs
// alike) at `surroundDb`, divided by the sum of the weights it takes, so
// that the downmix itself cannot clip. The low-frequency channel is left
// out. `speakers` holds the speaker of each input channel (audio_format.h).
ChannelMix StereoDownmix(const std::vector<std::uint32_t>& speakers, double centreDb, double surroundDb);

// The mix of a conversion: every channel kept when `keepChannels` asks for
// it and there are more than two, else the stereo downmix.
ChannelMix ConversionMix(const std::vector<std::uint32_t>& speakers, bool keepChannels, double centreDb,
                         double surroundDb);

// Mixes `frames` frames of interleaved samples.
void ApplyChannelMix(const ChannelMix& mix, const double* input, std::size_t frames, double* output);
