/*
 * Turns the typed texts into numbers in a copy of the choices. ReadSettings reads with throwing
 * parsers, while RateSettingsIfNumbers uses non-throwing ones and yields nothing instead of an
 * error. ReadRealInRange checks one number against its bounds.
 */
#include "settings_texts.h"

#include "base/errors.h"
#include "base/number_text.h"

void ReadFrameRates(const SettingsTexts& texts, ConversionSettings& settings) {
    if (texts.inputFps) settings.inputFps = ParseRealText(*texts.inputFps);
    if (texts.outputFps) settings.outputFps = ParseRealText(*texts.outputFps);
}

void ReadOutputRate(const SettingsTexts& texts, ConversionSettings& settings) {
    // Without the sample-rate change, outputRate keeps the choices' value and its text is never
    // read.
    if (settings.modifySampling) settings.outputRate = ParseIntegerText(texts.outputRate);
}

void ReadPercentages(const SettingsTexts& texts, ConversionSettings& settings) {
    if (!settings.modifyVolume) return;
    settings.percentLR = ParseRealText(texts.percentLR);
    // With the channels locked, the right text is never read, so a wrong one there fails nothing.
    if (!settings.lockLR) settings.percentR = ParseRealText(texts.percentR);
}

ConversionSettings ReadSettings(const SettingsTexts& texts) {
    // Frame rates, then output rate, then percentages: this order decides which wrong text raises
    // first.
    ConversionSettings settings = texts.choices;
    ReadFrameRates(texts, settings);
    ReadOutputRate(texts, settings);
    ReadPercentages(texts, settings);
    return settings;
}

std::optional<ConversionSettings> RateSettingsIfNumbers(const SettingsTexts& texts) {
    ConversionSettings settings = texts.choices;
    if (settings.modifySampling) {
        const std::optional<std::int32_t> rate = IntegerOfText(texts.outputRate);
        if (!rate) return std::nullopt;
        settings.outputRate = *rate;
    }
    if (settings.modifyFrame) {
        // A missing frame-rate text counts as no number, so the speed change needs both texts.
        const std::optional<double> input = texts.inputFps ? RealOfText(*texts.inputFps) : std::nullopt;
        const std::optional<double> output = texts.outputFps ? RealOfText(*texts.outputFps) : std::nullopt;
        if (!input || !output) return std::nullopt;
        settings.inputFps = *input;
        settings.outputFps = *output;
    }
    return settings;
}

double ReadRealInRange(const std::string& text, const RealRange& range, const std::string& name) {
    const std::optional<double> value = RealOfText(text);
    // The negated test also rejects NaN, whose comparisons are all false; for example, -5 against
    // kLoudnessTargetRange is above its highest of -10 and raises.
    if (!value || !(*value >= range.lowest && *value <= range.highest)) {
        throw SondrelError::Usage(name + " takes " + range.unit + " from " + RealToText(range.lowest) + " to " +
                                  RealToText(range.highest) + ", not '" + text + "'");
    }
    return *value;
}
