// The floating-point path: every conversion that the classic 16-bit path
// does not carry (other formats and channel layouts, band-limited
// resampling, keeping the pitch, loudness targets, 24-bit and float output).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "conversion_settings.h"
#include "dsp/compressor.h"
#include "dsp/loudness_meter.h"
#include "io/audio_input.h"
#include "peak_scan.h"
#include "step_ratio.h"

// True when this input with these settings takes the floating-point path:
// anything but 16-bit content converted by linear interpolation into a
// 16-bit WAV without a loudness target. High quality counts only when there
// is a speed or rate change (`ratio.step` other than 1), keeping the pitch
// only with a frame-rate change: a box that is ticked but has nothing to
// act on leaves the classic conversion as it is.
bool NeedsFloatPath(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio);

// The peaks of the signal as the conversion mixes it (the stereo downmix,
// or every channel kept), for normalising. Updates `peaks` as the classic
// scan does; with more than two channels kept, every factor is that of the
// loudest channel.
void ScanFloatPeaks(AudioInput& input, const ConversionSettings& settings, PeakLevels& peaks, ConversionHost& host);

// Opens an output file for one pass and returns it at byte 0, empty.
using OutputOpener = std::function<BinaryFile&()>;

// Converts `input` (opened from `inputFileName`, which a loudness target
// opens again: it takes two or three passes) on the floating-point path.
// The stages, in their order: read, channel mix, speed and rate change,
// gains, compressor, loudness gain and limiter, dither or rounding, write.
// Sets the middle point of `curve` to settings.compressDb - 40.
void ConvertInFloatingPoint(const std::string& inputFileName, std::unique_ptr<AudioInput> input,
                            const ConversionSettings& settings, const StepRatio& ratio, const Gains& gains,
                            DrcCurve& curve, ConversionHost& host, const OutputOpener& openOutput);

// The loudness figures of a file as it is (EBU R128): integrated loudness,
// loudness range, true peak and sample peak, over all its channels.
// Nothing when it is no audio file.
std::optional<LoudnessFigures> MeasureLoudness(const std::string& inputFileName, ConversionHost& host);
