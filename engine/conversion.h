// One conversion run: resampling, gains, compression, clipping, output WAV.
#pragma once

#include <string>

#include "conversion_settings.h"
#include "dsp/compressor.h"
#include "io/binary_file.h"
#include "peak_scan.h"

// Converts `inputFileName` into the WAV file `wavFileName`. Returns NotWave,
// having created nothing, when the input is not a WAV file. Sets the middle
// point of `curve` to settings.compressDb - 40. Raises SondrelError, and
// a cancellation when the host asks to stop. The output is written
// under a temporary name and replaces `wavFileName` only when it is
// complete: after any failure an older file of that name is as it was.
InputKind ConvertFile(const std::string& inputFileName, const std::string& wavFileName,
                      const ConversionSettings& settings, const PeakLevels& peaks, DrcCurve& curve,
                      ConversionHost& host);

// The same conversion written into a file the caller holds open (a
// temporary file it has claimed for itself), from byte 0, replacing what
// the file held. After a failure the file's content is undefined.
InputKind ConvertFileInto(const std::string& inputFileName, BinaryFile& output, const ConversionSettings& settings,
                          const PeakLevels& peaks, DrcCurve& curve, ConversionHost& host);
