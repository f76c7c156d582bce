// One run of the transcoder: read the WAV input, encode, write the output.
#pragma once

#include <ostream>

#include "arguments.h"

// Encodes the request's input at the input's own sample rate. Reports its
// progress as lines on `progress`. Every check that can fail without encoding
// comes before the output is created; on any failure no output is left
// behind. Throws SondrelError.
void Transcode(const TranscodeRequest& request, std::ostream& progress);
