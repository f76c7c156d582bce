// The floating-point path: every conversion that the classic 16-bit path
// does not carry (other formats and channel layouts, band-limited
// resampling, keeping the pitch, loudness targets, 24-bit and float output).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "conversion.h"
#include "io/audio_input.h"

// True when this input with these settings takes the floating-point path:
// anything but 16-bit content converted by linear interpolation into a
// 16-bit WAV without a loudness target. High quality counts only when there
// is a speed or rate change (`ratio.step` other than 1), keeping the pitch
// only with a frame-rate change: a box that is ticked but has nothing to
// act on leaves the classic conversion as it is.
bool NeedsFloatPath(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio);

// Opens an output file for one pass and returns it at byte 0, empty.
using OutputOpener = std::function<BinaryFile&()>;

// Converts `input` (opened from `inputFileName`, which a loudness target
// opens again: it takes two or three passes) on the floating-point path.
// The stages, in their order: read, channel mix, speed and rate change,
// gains, compressor, loudness gain and limiter, dither or rounding, write.
ConversionResult ConvertInFloatingPoint(const std::string& inputFileName, std::unique_ptr<AudioInput> input,
                                        const ConversionSettings& settings, const StepRatio& ratio, const Gains& gains,
                                        ConversionHost& host, const OutputOpener& openOutput);
