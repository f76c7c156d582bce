// The settings of one conversion as a front end gathers them, with the
// numbers the user types still as the texts typed, and reading those texts.
// Each text is read once, by the Save at the point where the window has
// always read it: a text that the chosen settings leave unused fails
// nothing, and when several are wrong the same one is reported first.
#pragma once

#include <optional>
#include <string>

#include "conversion_settings.h"

struct SettingsTexts {
    // Every choice that is no typed number (the ticks, the compression, the
    // converter's options); its typed numbers are set by the reading below.
    ConversionSettings choices;
    std::string percentLR;   // real number: both channels, or left when not locked
    std::string percentR;    // real number: right channel when not locked
    std::string outputRate;  // integer, Hz
    // Real numbers. The window always has them and reads them whether or not
    // the frame-rate change is on; the command line has them only with --fps.
    std::optional<std::string> inputFps;
    std::optional<std::string> outputFps;
};

// The frame rates, input first, when their texts are there. Raises "'%s' is
// not a valid floating point value".
void ReadFrameRates(const SettingsTexts& texts, ConversionSettings& settings);

// The output rate, when the sample-rate change is on. Raises "'%s' is not a
// valid integer value".
void ReadOutputRate(const SettingsTexts& texts, ConversionSettings& settings);

// The percentages, the left (or only) one first, when the volume changes.
// Raises "'%s' is not a valid floating point value".
void ReadPercentages(const SettingsTexts& texts, ConversionSettings& settings);

// A number the user gives within the range the engine serves.
struct RealRange {
    double lowest;
    double highest;
    const char* unit;
};
inline constexpr RealRange kLoudnessTargetRange{-60.0, -10.0, "LUFS"};
inline constexpr RealRange kTruePeakCeilingRange{-9.0, 0.0, "dBTP"};
inline constexpr RealRange kDownmixLevelRange{-60.0, 0.0, "dB"};

// `text` as a real number within `range`; raises a usage error
// (ErrorKind::Usage) "NAME takes UNIT from LOWEST to HIGHEST, not 'TEXT'"
// for anything else. The converter names its option, the window its box.
double ReadRealInRange(const std::string& text, const RealRange& range, const std::string& name);

// Every text, in that order: the settings of a conversion that is to run.
ConversionSettings ReadSettings(const SettingsTexts& texts);

// The settings with the numbers of the speed and sample-rate changes that
// are on; nothing when one of their texts is no number. For a check that
// only asks what the output rate would be.
std::optional<ConversionSettings> RateSettingsIfNumbers(const SettingsTexts& texts);
