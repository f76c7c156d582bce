// The converter's report of clipped samples: how many and by how much, on
// stderr after the run, also when quiet; the output itself unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli_support.h"

namespace {

// The samples of `frames` that `gain` takes beyond the 16-bit range, and
// the largest of them over full scale in dB, as the report words them.
std::string ExpectedReport(const std::vector<Frame>& frames, double gain) {
    std::size_t clipped = 0;
    double largest = 0.0;
    for (const Frame& frame : frames) {
        for (const int sample : {frame.left, frame.right}) {
            const double value = std::nearbyint(sample * gain);
            if (value > 32767.0 || value < -32768.0) {
                ++clipped;
                largest = std::max(largest, std::fabs(value));
            }
        }
    }
    if (clipped == 0) return "";
    char line[160];
    std::snprintf(line, sizeof line,
                  "sondrel-convert: warning: %zu samples clipped, the largest %.1f dB over full scale\n", clipped,
                  20.0 * std::log10(largest / 32767.0));
    return line;
}

TEST(CliClipping, ClippedSamplesAreCountedAndTheOutputIsTheSame) {
    TempFolder folder;
    const std::vector<Frame> input = Tone(70000, 20000, -9000);  // more than two blocks
    WriteWave(folder / "in.wav", 44100, input);

    struct Case {
        const char* name;
        std::vector<std::string> options;
        double gain;
    };
    const Case cases[] = {
        {"amplified at step 1", {"-a", "300"}, 3.0},
        {"amplified and quiet: the warning stays", {"-a", "300", "-q"}, 3.0},
        {"amplified within full scale", {"-a", "150"}, 1.5},
        {"as it is", {}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {folder / "in.wav", folder / "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, ExpectedReport(input, c.gain));
        // The output is clipped as ever.
        const WaveFile output = ReadWave(folder / "out.wav");
        ASSERT_EQ(output.frames.size(), input.size());
        for (std::size_t i = 0; i < input.size(); i += 997) {
            EXPECT_EQ(output.frames[i].left,
                      std::clamp(static_cast<int>(std::nearbyint(input[i].left * c.gain)), -32767, 32767));
        }
    }
}

TEST(CliClipping, EveryPathCountsWhatItClips) {
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(44100, 20000, 20000));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* report;  // how the warning ends; nullptr: no warning
    };
    // About a third of a sine at twice 20000 lies beyond full scale, and its
    // peak 40000 is 1.7 dB over it.
    const char* const kTwice = "samples clipped, the largest 1.7 dB over full scale\n";
    const Case cases[] = {
        {"linear interpolation", {"-a", "200", "-s", "48000"}, kTwice},
        {"compressed", {"-a", "200", "-c", "10"}, "dB over full scale\n"},
        {"band-limited", {"-a", "200", "-H", "-s", "48000"}, kTwice},
        {"24 bits", {"-a", "200", "--bits", "24"}, kTwice},
        {"float output cannot clip", {"-a", "200", "--bits", "f32"}, nullptr},
        {"band-limited within full scale", {"-a", "100", "-H", "-s", "48000"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {folder / "in.wav", folder / "out.wav", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.report != nullptr) {
            EXPECT_EQ(run.err.rfind("sondrel-convert: warning: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
