// The resampling step: how far in input frames each output frame moves on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "conversion_settings.h"

inline constexpr double kSmallestStep = 0.25;

struct StepRatio {
    double step = 1.0;            // never below kSmallestStep
    std::int32_t sampleRate = 0;  // output sample rate for the header
    // The setting that had to give way to the step's floor, as the window
    // shows it from now on; nothing when neither did.
    std::optional<std::string> correctedOutputRate;
    std::optional<std::string> correctedOutputFps;
};

// Combines the sample-rate and frame-rate changes into one step. A step below
// 0.25 is raised to 0.25 and the setting that had to give way is corrected:
// the output frame rate when the frame-rate change is on, else the output
// sample rate. Raises the floating-point errors of its arithmetic.
StepRatio ComputeStep(const ConversionSettings& settings, std::int32_t inputSampleRate);
