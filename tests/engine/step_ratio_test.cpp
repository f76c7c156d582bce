// The resampling step from the sample-rate and frame-rate changes, its floor
// of 0.25, and the setting corrected when the floor is reached.
#include "step_ratio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"
#include "settings_texts.h"
#include "wav_fixture.h"

using fixture::ErrorOf;

namespace {

// The changes as typed; a change that is off has no text to read.
SettingsTexts Changes(const char* outputRate, const char* inputFps, const char* outputFps) {
    // A change that is off still gets a rate text that no integer parser accepts, so a passing
    // case shows ReadSettings never reads the texts of changes that are off.
    SettingsTexts texts;
    texts.choices.modifySampling = outputRate != nullptr;
    texts.outputRate = outputRate ? outputRate : "not parsed";
    texts.choices.modifyFrame = inputFps != nullptr;
    // The output fps is set whenever it is given, even as an empty text, which the error cases
    // rely on.
    if (inputFps) texts.inputFps = inputFps;
    if (outputFps) texts.outputFps = outputFps;
    return texts;
}

// Each case checks the step exactly, so the expected values repeat the computation's order: input
// rate over output rate, times output fps over input fps. When the step falls below 0.25, it is
// raised to 0.25 and one setting is rewritten. If only the rate is on, the rate becomes input rate
// / 0.25; for example, 11025 / 0.25 = 44100. If fps is on, the output fps is rewritten instead;
// for example, 0.25 × 48000 × 25 / 11025 = 27.2108843537415.
TEST(ComputeStep, CombinesTheChangesAndRaisesTheStepToItsFloor) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        SettingsTexts settings;
        // The step is compared with EXPECT_EQ, so it must be the same double the engine produces.
        double step;
        std::int32_t sampleRate;
        std::vector<std::string> adjusted;  // the settings corrected
    };
    // Worked floor cases: with fps 25 to 6 the step is 6/25 = 0.24, so the output fps becomes 0.25
    // × 25 = 6.25. With 22050 to 88200 and 30 to 23.976, the step is 0.19968, so the fps becomes
    // 0.25 × 88200 × 30 / 22050 = 30. A rate of 0 or below leaves the step at 1, and an input fps
    // of 0 skips the fps factor.
    const Case cases[] = {
        {"no change", 44100, Changes(nullptr, nullptr, nullptr), 1.0, 44100, {}},
        {"44100 to 48000 and 23.976 to 25 fps",
         44100,
         Changes("48000", "23.976", "25"),
         44100.0 * 1.0 / 48000.0 * 25.0 / 23.976,
         48000,
         {}},
        {"48000 to 44100", 48000, Changes("44100", nullptr, nullptr), 48000.0 / 44100.0, 44100, {}},
        {"48000 to 44100 written in hexadecimal",
         48000,
         Changes("$AC44", nullptr, nullptr),
         48000.0 / 44100.0,
         44100,
         {}},
        {"25 to 23.976 fps alone", 48000, Changes(nullptr, "25", "23.976"), 23.976 / 25.0, 48000, {}},
        {"11025 to 48000: rate raised to 44100",
         11025,
         Changes("48000", nullptr, nullptr),
         0.25,
         44100,
         {"rate 44100"}},
        {"11025 to 48000 at 25 to 25 fps: fps adjusted",
         11025,
         Changes("48000", "25", "25"),
         0.25,
         48000,
         {"fps 27.2108843537415"}},
        {"11025 to 44100 is exactly the floor", 11025, Changes("44100", nullptr, nullptr), 0.25, 44100, {}},
        {"output rate 0 leaves the step", 44100, Changes("0", nullptr, nullptr), 1.0, 0, {}},
        {"output rate -5 leaves the step", 44100, Changes("-5", nullptr, nullptr), 1.0, -5, {}},
        {"input fps 0 skips the fps change", 44100, Changes("48000", "0", "25"), 44100.0 / 48000.0, 48000, {}},
        {"input fps 0 yet the floor rewrites the output fps to 0",
         11025,
         Changes("48000", "0", "30"),
         0.25,
         48000,
         {"fps 0"}},
        {"fps change alone 25 to 6", 44100, Changes(nullptr, "25", "6"), 0.25, 44100, {"fps 6.25"}},
        {"fps change alone 24 to 1", 44100, Changes(nullptr, "24", "1"), 0.25, 44100, {"fps 6"}},
        {"fps 10 to 100: faster is no problem", 44100, Changes(nullptr, "10", "100"), 10.0, 44100, {}},
        {"input rate 0 without fps change", 0, Changes("48000", nullptr, nullptr), 0.25, 0, {"rate 0"}},
        {"four times the rate and slower by fps: fps adjusted",
         22050,
         Changes("88200", "30", "23.976"),
         0.25,
         88200,
         {"fps 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ReadSettings parses the typed texts, and ComputeStep combines them with the input file's
        // sample rate.
        const StepRatio ratio = ComputeStep(ReadSettings(c.settings), c.inputRate);
        EXPECT_EQ(ratio.step, c.step);
        EXPECT_EQ(ratio.sampleRate, c.sampleRate);
        // An empty list means the floor corrected nothing.
        EXPECT_EQ(fixture::CorrectionCalls(ratio), c.adjusted);
    }
}

// The documented examples give the steps rounded to seven places, so these checks use a tolerance,
// except where the engine's value equals the decimal literal.
TEST(ComputeStep, MatchesTheRoundedValuesOfTheExamples) {
    const auto step = [](const SettingsTexts& texts, std::int32_t inputRate) {
        return ComputeStep(ReadSettings(texts), inputRate);
    };
    EXPECT_NEAR(step(Changes("48000", "23.976", "25"), 44100).step, 0.9579892, 1e-7);
    EXPECT_NEAR(step(Changes("44100", nullptr, nullptr), 48000).step, 1.0884354, 1e-7);
    // 23.976 / 25 is expected to equal the literal 0.95904 exactly.
    EXPECT_EQ(step(Changes(nullptr, "25", "23.976"), 48000).step, 0.95904);
    EXPECT_EQ(step(Changes("48000", nullptr, nullptr), 11025).sampleRate, 44100);
}

TEST(ReadSettings, RaisesTheParsersErrorsForTextsOfChangesThatAreOn) {
    struct Case {
        const char* name;
        SettingsTexts settings;
        std::string message;
    };
    // The input fps is parsed before the output fps, and the output fps is parsed even when the
    // input fps is 0, so parsing comes before any check for zero.
    const Case cases[] = {
        {"trailing blank in the rate", Changes("48000 ", nullptr, nullptr), "'48000 ' is not a valid integer value"},
        {"decimal rate", Changes("44100.0", nullptr, nullptr), "'44100.0' is not a valid integer value"},
        {"comma in the input fps", Changes(nullptr, "23,976", "25"), "'23,976' is not a valid floating point value"},
        {"input fps reported before output fps", Changes(nullptr, "a", "b"), "'a' is not a valid floating point value"},
        {"output fps parsed though the input fps is 0", Changes(nullptr, "0", ""),
         "'' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ErrorOf returns "" when nothing is raised, so a case whose text parses fails with an
        // empty message.
        EXPECT_EQ(ErrorOf([&] { ReadSettings(c.settings); }), c.message);
    }
}

TEST(ComputeStep, DivisionByAnInputRateOfZeroIsAnError) {
    // Both changes on, step 0 below the floor: the output fps formula divides
    // by the input sample rate.
    const ConversionSettings settings = ReadSettings(Changes("48000", "25", "25"));
    // ErrorOf catches only the engine's own error type, so this passes only if the division is
    // reported as that error with this message.
    EXPECT_EQ(ErrorOf([&] { ComputeStep(settings, 0); }), "Floating point division by zero");
}

}  // namespace
