// One conversion run: resampling, gains, compression, clipping, output WAV.
#pragma once

#include <string>

#include "compressor.h"
#include "conversion_settings.h"
#include "peak_scan.h"

// Converts `inputFileName` into the WAV file `wavFileName`. Returns NotWave,
// having created nothing, when the input is not a WAV file. Sets the middle
// point of `curve` to settings.compressDb - 40. Raises SondrelError; after a
// failure past the header, the output is a valid WAV of the frames written.
InputKind ConvertFile(const std::string& inputFileName, const std::string& wavFileName,
                      const ConversionSettings& settings, const PeakLevels& peaks,
                      DrcCurve& curve, ConversionHost& host);
