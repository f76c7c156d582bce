// What a player gets from an encoded output: the file decoded again with
// libavcodec and measured as ITU-R BS.1770 has it.
#pragma once

#include <ostream>
#include <string>

#include "encoder_rules.h"

// Decodes `fileName` (raw MP2, MP3 or AC3 frames as `format` has them) and
// measures the integrated loudness and the true peak of the result, block
// by block in fixed memory. Reports progress as lines on `progress`.
// Throws SondrelError.
DecodedLoudness MeasureEncodedFile(const std::string& fileName, OutputFormat format, std::ostream& progress);
