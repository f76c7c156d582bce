// Measuring the loudness of a file as it is, without converting it.
#pragma once

#include <string>

#include "conversion_settings.h"
#include "dsp/loudness_meter.h"

// The loudness figures of a file as it is (EBU R128): integrated loudness,
// loudness range, true peak and sample peak, over all its channels. Raises
// ErrorKind::NotAudio when it is no audio file, the file layer's errors, and
// a cancellation when the host asks to stop. `options` choose the track of a
// film.
LoudnessFigures MeasureLoudness(const std::string& inputFileName, const InputOptions& options, ConversionHost& host);
