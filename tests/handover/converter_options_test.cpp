// The window's queue starts converters with its settings as options: read
// back by the converter's own command line, they must give the conversion
// the window would run itself.
#include <gtest/gtest.h>

#include "batch_jobs.h"
#include "command_line.h"

namespace {

// One window setup: its texts and ticks, plus the bitrate text handed to the converter alongside
// them.
struct WindowSettingsCase {
    const char* name;
    SettingsTexts texts;
    std::string bitrate;
};

// Fills only the texts; every tick in choices stays at its default until the case sets it.
SettingsTexts WindowTexts(const std::string& percentLR, const std::string& percentR, const std::string& rate,
                          const std::string& inputFps, const std::string& outputFps) {
    SettingsTexts texts;
    texts.percentLR = percentLR;
    texts.percentR = percentR;
    texts.outputRate = rate;
    // The window always has its frame-rate texts, used or not.
    texts.inputFps = inputFps;
    texts.outputFps = outputFps;
    return texts;
}

// Four setups: every change at once, separate channel volumes, a loudness target with compression,
// and ticks that need another change to act.
std::vector<WindowSettingsCase> Cases() {
    std::vector<WindowSettingsCase> cases;
    {
        SettingsTexts texts = WindowTexts("90", "100", "44100", "23.976", "25");
        ConversionSettings& choices = texts.choices;
        choices.modifyVolume = choices.normalise = choices.lockLR = true;
        choices.compress = true;
        choices.compressDb = 6;
        choices.modifySampling = choices.modifyFrame = choices.highQuality = choices.keepPitch = true;
        cases.push_back({"normalised, compressed, every change", texts, "192"});
    }
    {
        SettingsTexts texts = WindowTexts("120.5", "80", "48000", "25", "23.976");
        texts.choices.modifyVolume = true;
        cases.push_back({"amplified, each channel its own", texts, "224"});
    }
    {
        SettingsTexts texts = WindowTexts("90", "100", "32000", "29.97", "25");
        ConversionSettings& choices = texts.choices;
        choices.loudnessTarget = -17.3;
        choices.truePeakCeiling = -1.5;
        choices.compress = true;
        choices.compressDb = 4;
        choices.modifyFrame = true;
        cases.push_back({"loudness target, compressed", texts, "448"});
    }
    {
        // Ticks that do nothing without the change they belong to.
        SettingsTexts texts = WindowTexts("90", "100", "44100", "30", "25");
        ConversionSettings& choices = texts.choices;
        choices.compress = true;
        choices.compressDb = 12;
        choices.keepPitch = true;
        cases.push_back({"compression and keep pitch alone", texts, "224"});
    }
    return cases;
}

// What a conversion does with the settings: the numbers that act.
void ExpectSameConversion(const ConversionSettings& window, const ConversionSettings& converter) {
    EXPECT_EQ(converter.modifyVolume, window.modifyVolume);
    if (window.modifyVolume) {
        EXPECT_EQ(converter.normalise, window.normalise);
        EXPECT_EQ(converter.lockLR, window.lockLR);
        EXPECT_EQ(converter.percentLR, window.percentLR);
        if (!window.lockLR) {
            EXPECT_EQ(converter.percentR, window.percentR);
        }
    }
    // Compression acts only with a volume change or a set loudness target. The fourth case ticks
    // compress with neither, so the converter must read it as off.
    const bool windowCompresses = window.compress && (window.modifyVolume || window.loudnessTarget);
    EXPECT_EQ(converter.compress, windowCompresses);
    if (windowCompresses) {
        EXPECT_EQ(converter.compressDb, window.compressDb);
    }
    EXPECT_EQ(converter.modifySampling, window.modifySampling);
    if (window.modifySampling) {
        EXPECT_EQ(converter.outputRate, window.outputRate);
    }
    EXPECT_EQ(converter.modifyFrame, window.modifyFrame);
    if (window.modifyFrame) {
        EXPECT_EQ(converter.inputFps, window.inputFps);
        EXPECT_EQ(converter.outputFps, window.outputFps);
        EXPECT_EQ(converter.keepPitch, window.keepPitch);
    }
    EXPECT_EQ(converter.highQuality, window.highQuality);
    EXPECT_EQ(converter.loudnessTarget, window.loudnessTarget);
    // A loudness target counts when set, whatever its value, and only then does the ceiling
    // matter.
    if (window.loudnessTarget) {
        EXPECT_EQ(converter.truePeakCeiling, window.truePeakCeiling);
    }
}

TEST(ConverterOptions, TheConverterReadsTheWindowsConversion) {
    for (const WindowSettingsCase& example : Cases()) {
        SCOPED_TRACE(example.name);
        std::vector<std::string> arguments = ConverterOptions(example.texts, example.bitrate);
        // The input and output names follow '--' after the options, completing a command line the
        // converter can parse.
        arguments.insert(arguments.end(), {"--", "in.wav", "out.wav"});
        const CommandLine line = ParseCommandLine(arguments);
        // The bitrate text must come back unchanged from the parsed line.
        EXPECT_EQ(line.bitrate, example.bitrate);
        // Both sides pass through ReadSettings, so the window's texts and those rebuilt from the
        // parsed line are read the same way.
        ExpectSameConversion(ReadSettings(example.texts), ReadSettings(SettingsFrom(line)));
    }
}

}  // namespace
