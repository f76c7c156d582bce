// One conversion, INPUT to OUTPUT: the Save command of the window on the
// command line. The batch runs each of its files as one of these, in a
// converter of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.h"
#include "conversion_settings.h"
#include "transcode_plan.h"

// Converts `inputName` into `outputName` as the command line asks. Every
// check that needs no conversion comes before anything is written. An older
// file of the output's name survives any failure, and no temporary file is
// left behind. Throws SondrelError: a failure, or a cancellation when a stop signal
// arrived.
void ConvertOneFile(const CommandLine& line, const ConversionSettings& settings, const std::string& inputName,
                    const std::string& outputName);

// Prints the loudness figures of `inputName` (integrated loudness, loudness
// range, true peak, sample peak) on stdout. Throws SondrelError.
void MeasureOneFile(const CommandLine& line, const std::string& inputName);

// Reads every number text before any file is touched, in the order the
// window meets them: frame rates, then the engine's sample rate and
// percentages. Throws SondrelError with the text's message.
void CheckNumberTexts(const ConversionSettings& settings);

// Refuses, before anything is written, an input whose channels AC3 cannot
// carry when they are kept (-k): more than 5.1, or a layout AC3 has not.
// Reads the input's header. Throws SondrelError.
void CheckAc3CarriesChannels(const std::string& inputName);

// The sample rate the transcoder would get from this input: the input's own,
// changed as the settings ask. Reads the input's header. Throws SondrelError
// (naming the input).
std::int32_t OutputRateFor(const ConversionSettings& settings, const std::string& inputName);

// The same, or nothing when the input cannot be read or a setting's text is
// no number.
std::optional<std::int32_t> OutputRateIfKnown(const ConversionSettings& settings, const std::string& inputName);

// "'in.wav' is not a WAV file"
std::string NotWaveMessage(const std::string& inputName);
