// The resampling step from the sample-rate and frame-rate changes, its floor
// of 0.25, and the setting corrected when the floor is reached.
#include "step_ratio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"
#include "wav_fixture.h"

using fixture::ErrorOf;

namespace {

ConversionSettings Changes(const char* outputRate, const char* inputFps, const char* outputFps) {
    ConversionSettings settings;
    settings.modifySampling = outputRate != nullptr;
    settings.outputRate = outputRate ? outputRate : "not parsed";
    settings.modifyFrame = inputFps != nullptr;
    settings.inputFps = inputFps ? inputFps : "not parsed";
    settings.outputFps = outputFps ? outputFps : "not parsed";
    return settings;
}

TEST(ComputeStep, CombinesTheChangesAndRaisesTheStepToItsFloor) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        ConversionSettings settings;
        double step;
        std::int32_t sampleRate;
        std::vector<std::string> adjusted;  // host calls
    };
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
        fixture::RecordingHost host;
        const StepRatio ratio = ComputeStep(c.settings, c.inputRate, host);
        EXPECT_EQ(ratio.step, c.step);
        EXPECT_EQ(ratio.sampleRate, c.sampleRate);
        EXPECT_EQ(host.calls, c.adjusted);
    }
}

TEST(ComputeStep, MatchesTheRoundedValuesOfTheExamples) {
    SilentHost host;
    EXPECT_NEAR(ComputeStep(Changes("48000", "23.976", "25"), 44100, host).step, 0.9579892, 1e-7);
    EXPECT_NEAR(ComputeStep(Changes("44100", nullptr, nullptr), 48000, host).step, 1.0884354, 1e-7);
    EXPECT_EQ(ComputeStep(Changes(nullptr, "25", "23.976"), 48000, host).step, 0.95904);
    EXPECT_EQ(ComputeStep(Changes("48000", nullptr, nullptr), 11025, host).sampleRate, 44100);
}

TEST(ComputeStep, RaisesTheParsersErrorsForTextsOfChangesThatAreOn) {
    struct Case {
        const char* name;
        ConversionSettings settings;
        std::string message;
    };
    const Case cases[] = {
        {"trailing blank in the rate", Changes("48000 ", nullptr, nullptr), "'48000 ' is not a valid integer value"},
        {"decimal rate", Changes("44100.0", nullptr, nullptr), "'44100.0' is not a valid integer value"},
        {"comma in the input fps", Changes(nullptr, "23,976", "25"), "'23,976' is not a valid floating point value"},
        {"input fps reported before output fps", Changes(nullptr, "a", "b"), "'a' is not a valid floating point value"},
        {"output fps parsed though the input fps is 0", Changes(nullptr, "0", ""),
         "'' is not a valid floating point value"},
        {"rate before fps", Changes("x", "y", "z"), "'x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentHost host;
        EXPECT_EQ(ErrorOf([&] { ComputeStep(c.settings, 44100, host); }), c.message);
    }
}

TEST(ComputeStep, DivisionByAnInputRateOfZeroIsAnError) {
    // Both changes on, step 0 below the floor: the output fps formula divides
    // by the input sample rate.
    fixture::RecordingHost host;
    EXPECT_EQ(ErrorOf([&] { ComputeStep(Changes("48000", "25", "25"), 0, host); }), "Floating point division by zero");
    EXPECT_TRUE(host.fpsTexts.empty());
}

}  // namespace
