// One conversion, INPUT to OUTPUT: the Save command of the window on the
// command line. The batch runs each of its files as one of these, in a
// converter of its own.
#pragma once

#include <string>

#include "command_line.h"
#include "settings_texts.h"

// Converts `inputName` into `outputName` as the command line asks, with the
// window's Save (save.h). Every check that needs no conversion comes before
// anything is written. An older file of the output's name survives any
// failure, and no temporary file is left behind. Throws SondrelError: a
// failure, or a cancellation when a stop signal arrived.
void ConvertOneFile(const CommandLine& line, const SettingsTexts& settings, const std::string& inputName,
                    const std::string& outputName);

// Prints the audio tracks of `inputName` on stdout, one line each (or as
// JSON with --json); with --track only that one. Throws SondrelError.
void ShowTracks(const CommandLine& line, const std::string& inputName);

// Prints the loudness figures of `inputName` (integrated loudness, loudness
// range, true peak, sample peak) on stdout, as JSON with --json. Throws SondrelError.
void MeasureOneFile(const CommandLine& line, const std::string& inputName);
