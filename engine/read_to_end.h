// A pass that only looks at an input's samples: the loudness measurement,
// the peak scan, the FLAC encode of a finished WAV file.
#pragma once

#include <cstddef>
#include <functional>

#include "conversion_settings.h"
#include "io/audio_input.h"

// Reads `input` from where it stands to its end, block by block, handing
// each block's interleaved samples and frame count to `onBlock`. A stop
// request of the host ends it with a cancellation; the host's progress
// follows the reading and is 100 at the end.
void ReadToEnd(AudioInput& input, ConversionHost& host,
               const std::function<void(const double* samples, std::size_t frames)>& onBlock);
