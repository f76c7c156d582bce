/*
 * Builds the matrix that takes an input's channels to the output's, and applies it to interleaved
 * frames. ConversionMix chooses between keeping every channel (an identity matrix) and the stereo
 * downmix. StereoDownmix fills one row per side from each channel's speaker position and then
 * scales each row by its own sum. ApplyChannelMix copies when the mix is marked identity, sends
 * two-output mixes to MixToStereo, and otherwise runs the general matrix product. Weights lie row
 * by row: output o's weight for input i sits at o * inputs + i.
 */
#include "dsp/channel_mix.h"

#include <algorithm>
#include <cmath>

#include "base/audio_format.h"

namespace {

double DecibelsToFactor(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

// Where one input channel goes: its weight into the left and the right side.
struct SideWeights {
    double left;
    double right;
};

// Positions not listed fall to the default and go to both sides at the centre level. The
// low-frequency channel gets zero on both sides, so it adds nothing to either row's sum.
SideWeights WeightsOf(std::uint32_t position, double centre, double surround) {
    using namespace speaker;
    switch (position) {
    case kFrontLeft:
    case kFrontLeftOfCentre:
    case kTopFrontLeft: return {1.0, 0.0};
    case kFrontRight:
    case kFrontRightOfCentre:
    case kTopFrontRight: return {0.0, 1.0};
    case kFrontCentre:
    case kTopFrontCentre:
    case kTopCentre: return {centre, centre};
    case kBackLeft:
    case kSideLeft:
    case kTopBackLeft: return {surround, 0.0};
    case kBackRight:
    case kSideRight:
    case kTopBackRight: return {0.0, surround};
    case kBackCentre:
    case kTopBackCentre: return {surround, surround};
    case kLowFrequency: return {0.0, 0.0};
    default: return {centre, centre};  // a channel without a known place: to both sides, like a centre
    }
}

}  // namespace

ChannelMix KeepEveryChannel(int channels) {
    ChannelMix mix;
    mix.inputs = channels;
    mix.outputs = channels;
    // Zeros everywhere, then 1 on the diagonal; the identity flag lets ApplyChannelMix copy
    // instead of multiplying.
    mix.weights.assign(static_cast<std::size_t>(channels * channels), 0.0);
    for (int channel = 0; channel < channels; ++channel) {
        mix.weights[static_cast<std::size_t>(channel * channels + channel)] = 1.0;
    }
    mix.identity = true;
    return mix;
}

ChannelMix StereoDownmix(const std::vector<std::uint32_t>& speakers, double centreDb, double surroundDb) {
    const int inputs = static_cast<int>(speakers.size());
    // A two-channel input is kept as it is, whatever its speaker positions, and is not scaled.
    if (inputs == 2) return KeepEveryChannel(2);
    ChannelMix mix;
    mix.inputs = inputs;
    mix.outputs = 2;
    mix.identity = false;
    mix.weights.assign(static_cast<std::size_t>(2 * inputs), 0.0);
    if (inputs == 1) {
        // Mono: the one channel goes to both rows at full weight, with no normalisation.
        mix.weights = {1.0, 1.0};
        return mix;
    }
    // For example, -3 dB gives 10^(-3/20), about 0.708.
    const double centre = DecibelsToFactor(centreDb);
    const double surround = DecibelsToFactor(surroundDb);
    double leftSum = 0.0;
    double rightSum = 0.0;
    for (int channel = 0; channel < inputs; ++channel) {
        const SideWeights side = WeightsOf(speakers[static_cast<std::size_t>(channel)], centre, surround);
        mix.weights[static_cast<std::size_t>(channel)] = side.left;
        mix.weights[static_cast<std::size_t>(inputs + channel)] = side.right;
        leftSum += side.left;
        rightSum += side.right;
    }
    // Each row is scaled to sum to 1. For example, with 5.1 (L, R, C, LFE, Ls, Rs) at -3 dB the
    // left row sums to 1 + 0.708 + 0.708 = 2.416, giving L about 0.414 and C and Ls about 0.293
    // each. Full-scale samples in phase on every channel then give exactly full scale on each
    // side. A row whose sum is zero stays all zeros.
    for (int channel = 0; channel < inputs; ++channel) {
        if (leftSum > 0.0) mix.weights[static_cast<std::size_t>(channel)] /= leftSum;
        if (rightSum > 0.0) mix.weights[static_cast<std::size_t>(inputs + channel)] /= rightSum;
    }
    return mix;
}

namespace {

// The stereo downmix with the channel count known to the compiler, so that
// the weights stay in registers and the loop over the channels unrolls.
template <std::size_t kInputs>
void MixToStereo(const double* weights, const double* input, std::size_t frames, double* output) {
    // The weights are copied into arrays whose size is fixed at compile time, so they can stay in
    // registers across the frame loop.
    double left[kInputs];
    double right[kInputs];
    for (std::size_t channel = 0; channel < kInputs; ++channel) {
        left[channel] = weights[channel];
        right[channel] = weights[kInputs + channel];
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double* in = input + frame * kInputs;
        double sumLeft = 0.0;
        double sumRight = 0.0;
        for (std::size_t channel = 0; channel < kInputs; ++channel) {
            sumLeft += left[channel] * in[channel];
            sumRight += right[channel] * in[channel];
        }
        output[2 * frame] = sumLeft;
        output[2 * frame + 1] = sumRight;
    }
}

// Channel counts without a template (two, or more than eight) take the general loop below, which
// forms the same sums.
void MixToStereo(const ChannelMix& mix, const double* input, std::size_t frames, double* output) {
    const double* weights = mix.weights.data();
    switch (mix.inputs) {
    case 1: return MixToStereo<1>(weights, input, frames, output);
    case 3: return MixToStereo<3>(weights, input, frames, output);
    case 4: return MixToStereo<4>(weights, input, frames, output);
    case 5: return MixToStereo<5>(weights, input, frames, output);
    case 6: return MixToStereo<6>(weights, input, frames, output);
    case 7: return MixToStereo<7>(weights, input, frames, output);
    case 8: return MixToStereo<8>(weights, input, frames, output);
    default: break;
    }
    const auto inputs = static_cast<std::size_t>(mix.inputs);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sumLeft = 0.0;
        double sumRight = 0.0;
        for (std::size_t channel = 0; channel < inputs; ++channel) {
            sumLeft += weights[channel] * input[frame * inputs + channel];
            sumRight += weights[inputs + channel] * input[frame * inputs + channel];
        }
        output[2 * frame] = sumLeft;
        output[2 * frame + 1] = sumRight;
    }
}

}  // namespace

ChannelMix ConversionMix(const std::vector<std::uint32_t>& speakers, bool keepChannels, double centreDb,
                         double surroundDb) {
    const int channels = static_cast<int>(speakers.size());
    // With one or two channels keepChannels has no effect: mono still becomes two sides, and
    // stereo stays as it is.
    if (keepChannels && channels > 2) return KeepEveryChannel(channels);
    return StereoDownmix(speakers, centreDb, surroundDb);
}

void ApplyChannelMix(const ChannelMix& mix, const double* input, std::size_t frames, double* output) {
    if (mix.identity) {
        // For an identity mix, inputs equal outputs, so copying frames x inputs values fills the
        // output exactly.
        std::copy(input, input + frames * static_cast<std::size_t>(mix.inputs), output);
        return;
    }
    if (mix.outputs == 2) return MixToStereo(mix, input, frames, output);
    const auto inputs = static_cast<std::size_t>(mix.inputs);
    const auto outputs = static_cast<std::size_t>(mix.outputs);
    // General product for any output count; `output` must hold frames x outputs values.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t out = 0; out < outputs; ++out) {
            double sum = 0.0;
            for (std::size_t channel = 0; channel < inputs; ++channel) {
                sum += mix.weights[out * inputs + channel] * input[frame * inputs + channel];
            }
            output[frame * outputs + out] = sum;
        }
    }
}
