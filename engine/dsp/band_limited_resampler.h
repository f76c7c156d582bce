// Band-limited speed and rate change through libsoxr, at its very high
// quality (28-bit precision, linear phase): the one file of ours that sees
// the library.
#pragma once

#include <memory>

#include "dsp/speed_change.h"

// Resamples by `step` input frames per output frame, streaming in fixed
// memory. The output is aligned with the linear interpolation's (output
// frame j lies at input frame j x step; the resampler's own delay is taken
// out) and, once finished, exactly as long. Each channel has a resampler of
// its own, and the channels are worked on side by side on the machine's
// cores. Raises SondrelError with libsoxr's message when it fails.
std::unique_ptr<SpeedChange> MakeBandLimitedResampler(double step, int channels);

// Oversamples by `factor` for reading true peaks, as the resampler above
// does but flat to 99.5% of the input's Nyquist frequency instead of 91.3%:
// content close to it (the hiss of noise or fricatives) counts with its
// peaks, as in the signal itself.
std::unique_ptr<SpeedChange> MakeTruePeakOversampler(int factor, int channels);
