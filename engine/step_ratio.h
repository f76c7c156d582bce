// The resampling step: how far in input frames each output frame moves on.
#pragma once

#include <cstdint>

#include "conversion_settings.h"

inline constexpr double kSmallestStep = 0.25;

struct StepRatio {
    double step = 1.0;            // never below kSmallestStep
    std::int32_t sampleRate = 0;  // output sample rate for the header
};

// Combines the sample-rate and frame-rate changes into one step. A step below
// 0.25 is raised to 0.25 and the setting that had to give way is handed back
// through AdjustOutputFps (frame-rate change on) or AdjustOutputRate.
// Parses only the texts of changes that are on.
StepRatio ComputeStep(const ConversionSettings& settings, std::int32_t inputSampleRate, ConversionHost& host);
