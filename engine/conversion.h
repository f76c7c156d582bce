// One conversion run: resampling, gains, compression, clipping, output WAV.
// The classic 16-bit run is here; every other conversion takes the
// floating-point path (float_conversion.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clipping.h"
#include "conversion_settings.h"
#include "io/audio_input.h"
#include "io/binary_file.h"
#include "peak_scan.h"
#include "step_ratio.h"

// What a conversion did, for its caller to show.
struct ConversionResult {
    std::uint64_t framesWritten = 0;
    // The step, with the setting its floor corrected, if any.
    StepRatio ratio;
    // What the loudness target came to; nothing without one.
    std::optional<LoudnessOutcome> loudness;
    // The samples clipped to the output's range (none for float output).
    ClipCount clipping;
    // What reading the input met: damaged frames, gaps, where it broke off.
    InputReport input;
};

// Converts `inputFileName` into the WAV file `wavFileName`. Raises
// ErrorKind::NotAudio, having created nothing, when the input is no audio
// file; the compressor's curve comes from settings.compressDb. Raises
// SondrelError, and a cancellation when the host asks to stop. The output
// is written under a temporary name and replaces `wavFileName` only when it
// is complete: after any failure an older file of that name is as it was.
ConversionResult ConvertFile(const std::string& inputFileName, const std::string& wavFileName,
                             const ConversionSettings& settings, const PeakLevels& peaks, ConversionHost& host);

// The same conversion written into a file the caller holds open (a
// temporary file it has claimed for itself), from byte 0, replacing what
// the file held. After a failure the file's content is undefined.
ConversionResult ConvertFileInto(const std::string& inputFileName, BinaryFile& output,
                                 const ConversionSettings& settings, const PeakLevels& peaks, ConversionHost& host);
