// FLAC output: the WAV file a conversion wrote, encoded as FLAC.
#pragma once

#include <string>

#include "conversion_settings.h"
#include "io/binary_file.h"

// Encodes the 16 or 24-bit PCM WAV file `wavFileName` into `flac` (empty,
// at byte 0) as FLAC of the same resolution, channels and rate, reporting
// progress to `host`. Raises SondrelError, and a cancellation when the host
// asks to stop.
void EncodeFlac(const std::string& wavFileName, BinaryFile& flac, ConversionHost& host);
