// A speed change that keeps the pitch, through the Rubber Band library: the
// one file of ours that sees it.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/speed_change.h"

// Stretches the time by `timeRatio` (output duration / input duration) at
// the same pitch with Rubber Band's R3 ("finer") engine in offline mode,
// which keeps the length exact and has no audible phasiness on voices, each
// channel on a core of its own, primed so that a transient at the very start
// comes out as whole as any later one; then changes the sample rate by
// `rateStep` input frames per output frame with the band-limited resampler.
// `expectedInputFrames` is the input's length as far as known. Once
// finished, the output has as many frames as the linear interpolation makes
// at `totalStep`.
std::unique_ptr<SpeedChange> MakePitchKeepingSpeedChange(double timeRatio, double rateStep, double totalStep,
                                                         int channels, std::int32_t sampleRate,
                                                         std::uint64_t expectedInputFrames);
