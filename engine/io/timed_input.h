// Inputs whose samples are placed in time: a film's track by its
// timestamps (its first sample at the film's time 0, gaps filled, overlaps
// cut, a delay added), and any other input shifted by a delay.
#pragma once

#include <memory>

#include "io/audio_input.h"
#include "io/media_file.h"

// A track read through libavformat, placed as `options` say.
std::unique_ptr<AudioInput> MakeMediaInput(std::unique_ptr<MediaFile> media, const InputOptions& options);

// `input` with `delayMs` of silence before it (negative: that much of its
// start cut). A delay of 0 gives `input` itself.
std::unique_ptr<AudioInput> DelayInput(std::unique_ptr<AudioInput> input, double delayMs);
