/*
 * Scales each block of interleaved 16-bit-scale frames to full scale 1.0 for libebur128 and, when
 * the true peak is asked for, hands the unscaled frames to a TruePeakMeter at the same time,
 * keeping the largest frame peak it reports. Figures then reads integrated loudness, range and the
 * highest sample peak over all channels, and writes minus infinity for any figure the library
 * refuses or returns as non-finite. It finishes the true-peak meter only on its first call, so
 * later calls give the same true peak.
 */
#include "dsp/loudness_meter.h"

#include <cmath>
#include <limits>

#include <ebur128.h>

#include "base/audio_format.h"
#include "base/errors.h"
#include "base/parallel.h"

// Owns the library handle. MakeState throws before any assignment, so on failure the handle stays
// null and is not destroyed.
struct LoudnessMeter::State {
    ebur128_state* handle = nullptr;
    ~State() {
        if (handle != nullptr) ebur128_destroy(&handle);
    }
};

namespace {

constexpr double kFullScale = 32768.0;

void Check(int status, const char* what) {
    if (status != EBUR128_SUCCESS) {
        throw SondrelError(std::string("The loudness meter failed to ") + what + " (libebur128 error " +
                           std::to_string(status) + ")");
    }
}

// A zero or negative rate is raised to 1 before the cast to unsigned, so it cannot wrap to a huge
// rate.
ebur128_state* MakeState(int channels, std::int32_t sampleRate, int mode) {
    ebur128_state* handle =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::max(sampleRate, 1)), mode);
    if (handle == nullptr) throw SondrelError("The loudness meter could not be set up");
    return handle;
}

int ChannelRole(std::uint32_t position) {
    using namespace speaker;
    switch (position) {
    case kFrontLeft: return EBUR128_LEFT;
    case kFrontRight: return EBUR128_RIGHT;
    case kFrontCentre: return EBUR128_CENTER;
    case kLowFrequency: return EBUR128_UNUSED;
    case kBackLeft:
    case kSideLeft: return EBUR128_LEFT_SURROUND;
    case kBackRight:
    case kSideRight: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_CENTER;  // any other place counts once, as a front channel does
    }
}

// A level of 0 or less gives minus infinity; 0.5 gives about -6.02 dB.
double Decibels(double level) {
    return level > 0.0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, std::int32_t sampleRate, const std::vector<std::uint32_t>& speakers,
                             unsigned measures)
    : channels_(channels), team_(UsefulThreads((measures & kTruePeak) != 0 ? 2 : 1)) {
    // Integrated loudness and sample peak are always measured, whether or not kIntegrated is set.
    int mode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK;
    if ((measures & kRange) != 0) mode |= EBUR128_MODE_LRA;
    loudness_ = std::make_unique<State>();
    loudness_->handle = MakeState(channels, sampleRate, mode);
    // A mono file keeps the library's own reading of one channel.
    if (channels > 1) {
        for (int channel = 0; channel < channels; ++channel) {
            Check(ebur128_set_channel(loudness_->handle, static_cast<unsigned>(channel),
                                      ChannelRole(speakers[static_cast<std::size_t>(channel)])),
                  "set a channel");
        }
    }
    if ((measures & kTruePeak) != 0) truePeaks_ = std::make_unique<TruePeakMeter>(channels, sampleRate);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const double* samples, std::size_t frames) {
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    scaled_.resize(count);
    for (std::size_t i = 0; i < count; ++i) scaled_[i] = samples[i] / kFullScale;
    // The loudness and the true peak are measured side by side.
    team_.Run(truePeaks_ ? 2 : 1, [&](std::size_t piece) {
        if (piece == 0) {
            Check(ebur128_add_frames_double(loudness_->handle, scaled_.data(), frames), "measure");
        } else {
            truePeaks_->Add(samples, frames, framePeaks_);
            TakeFramePeaks();
        }
    });
}

void LoudnessMeter::TakeFramePeaks() {
    for (double peak : framePeaks_) truePeak_ = std::max(truePeak_, peak);
    framePeaks_.clear();
}

LoudnessFigures LoudnessMeter::Figures() {
    const double negativeInfinity = -std::numeric_limits<double>::infinity();
    LoudnessFigures figures{negativeInfinity, negativeInfinity, negativeInfinity, negativeInfinity};
    double value = 0.0;
    if (ebur128_loudness_global(loudness_->handle, &value) == EBUR128_SUCCESS && std::isfinite(value)) {
        figures.integrated = value;
    }
    if (ebur128_loudness_range(loudness_->handle, &value) == EBUR128_SUCCESS && std::isfinite(value)) {
        figures.range = value;
    }
    double samplePeak = 0.0;
    // Starting at 0 means that if every channel fails, the sample peak is minus infinity.
    for (int channel = 0; channel < channels_; ++channel) {
        if (ebur128_sample_peak(loudness_->handle, static_cast<unsigned>(channel), &value) == EBUR128_SUCCESS) {
            samplePeak = std::max(samplePeak, value);
        }
    }
    figures.samplePeak = Decibels(samplePeak);
    if (truePeaks_) {
        if (!truePeakFinished_) {
            truePeaks_->Finish(framePeaks_);
            TakeFramePeaks();
            truePeakFinished_ = true;
        }
        // truePeak_ is in 16-bit scale: 32768 gives 0 dBTP.
        figures.truePeak = Decibels(truePeak_ / kFullScale);
    }
    return figures;
}
