// sondrel-convert writing WAV files: samples, lengths, rates and the notes
// about corrected settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cli_support.h"

namespace {

// Output frames for N input frames at `step`: the positions 1, 1 + step, ...
// up to N, and the end-of-file frame when the next position would lie less
// than half a step beyond the last input frame.
std::size_t ExpectedFrames(std::size_t inputFrames, double step) {
    const double n = static_cast<double>(inputFrames);
    // Positions are 1-based: 1 + k·step lies within N while k ≤ (N-1)/step, so the floor plus one
    // counts them; 5000 frames at 48000/44100 ≈ 1.0884 give floor(4592.85) + 1 = 4593.
    const std::size_t made = static_cast<std::size_t>(std::floor((n - 1.0) / step)) + 1;
    // The next position, made·step + 1, lies (made·step + 1 − N)/step steps past frame N: 0.17 in
    // the example, so 4594 frames. At step 1 it lies a whole step past, so N frames stay N.
    const bool endFrame = (static_cast<double>(made) * step + 1.0 - n) / step < 0.5;
    return made + (endFrame ? 1 : 0);
}

int PeakOf(const std::vector<Frame>& frames, bool left) {
    int peak = 0;
    // std::abs works on the promoted int, so -32768 gives 32768 without overflow.
    for (const Frame& frame : frames) peak = std::max(peak, std::abs(left ? frame.left : frame.right));
    return peak;
}

TEST(CliConvert, NoOptionReproducesEverySample) {
    TempFolder folder;
    std::vector<Frame> input = Tone(70000, 20000, -12000);  // more than two blocks
    // The range's extremes and a near-zero pair, early in the file.
    input[5] = {-32768, 32767};
    input[6] = {32767, -32768};
    input[7] = {0, -1};
    WriteWave(folder / "in.wav", 48000, input);

    const RunResult run = Convert({folder / "in.wav", folder / "out.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when stderr is no terminal";
    EXPECT_EQ(run.out, "");

    // The expected output is the input with -32768 raised to -32767 in both channels, and nothing
    // else changed.
    std::vector<Frame> expected = input;
    for (Frame& frame : expected) {
        frame.left = std::max<std::int16_t>(frame.left, -32767);
        frame.right = std::max<std::int16_t>(frame.right, -32767);
    }
    const WaveFile output = ReadWave(folder / "out.wav");
    EXPECT_EQ(output.sampleRate, 48000);
    // Compares whole vectors, so both the length and every frame must match.
    EXPECT_TRUE(output.frames == expected);
}

TEST(CliConvert, LengthsAndRates) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::int32_t inputRate;
        std::size_t inputFrames;
        std::int32_t outputRate;
        double step;
        const char* note;  // stderr, empty when nothing was corrected
    };
    // Step is the input frames each output frame advances: input rate over output rate, times b/a
    // for -f a:b. In the two floor cases, 11025 to 48000 would step about 0.23, below 0.25. The
    // rate then drops to 44100 (11025/44100 = 0.25), or with -f the frame rate's target becomes
    // 0.25·25·48000/11025 ≈ 27.2109.
    const Case cases[] = {
        {"rate 48000 to 44100", {"--rate", "44100"}, 48000, 5000, 44100, 48000.0 / 44100.0, ""},
        {"fps 25 to 23.976", {"-f", "25:23.976"}, 44100, 5000, 44100, 23.976 / 25.0, ""},
        {"rate and fps",
         {"-s", "48000", "--fps", "23.976:25"},
         44100,
         5000,
         48000,
         44100.0 / 48000.0 * 25.0 / 23.976,
         ""},
        {"hexadecimal rate", {"-s", "$BB80"}, 44100, 3000, 48000, 44100.0 / 48000.0, ""},
        {"normalise keeps the length", {"-n", "90"}, 32000, 3000, 32000, 1.0, ""},
        {"amplify and compress keep the length", {"-a", "80", "-c", "20"}, 32000, 3000, 32000, 1.0, ""},
        {"attached values", {"-s22050", "--normalise=50"}, 44100, 3001, 22050, 2.0, ""},
        {"step floor corrects the rate",
         {"-s", "48000"},
         11025,
         1000,
         44100,
         0.25,
         "sondrel-convert: output sample rate set to 44100 Hz\n"},
        {"step floor corrects the frame rate",
         {"-s", "48000", "-f", "25:25"},
         11025,
         1000,
         48000,
         0.25,
         "sondrel-convert: output frame rate set to 27.2108843537415 fps\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and a fresh tone.
        TempFolder folder;
        WriteWave(folder / "in.wav", c.inputRate, Tone(c.inputFrames, 3000, -2000));
        std::vector<std::string> arguments = {folder / "in.wav", folder / "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.note);
        const WaveFile output = ReadWave(folder / "out.wav");
        EXPECT_EQ(output.sampleRate, c.outputRate);
        EXPECT_EQ(output.frames.size(), ExpectedFrames(c.inputFrames, c.step));
    }
}

TEST(CliConvert, VolumeChanges) {
    // Peaks 16384 left and 8192 right.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int peakLeft;
        int peakRight;
    };
    // Normalising to 90 takes the louder peak to 0.9·32767 = 29490.3, a gain of about 1.8 that
    // locked channels share, so 8192 becomes 14745. With -r 50 the right channel alone aims at
    // 16383.5, which rounds to even, 16384. At -a 300 the left channel's 49152 clips to 32767.
    const Case cases[] = {
        {"normalise locked", {"-n", "90"}, 29490, 14745},
        {"normalise apart: right exactly 16383.5, to even", {"-n", "90", "-r", "50"}, 29490, 16384},
        {"amplify locked", {"--amplify", "150"}, 24576, 12288},
        {"amplify apart", {"-a", "50", "--right", "200"}, 8192, 16384},
        {"amplify clips", {"-a", "300"}, 32767, 24576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<Frame> input = Tone(4000, 16000, 8000);
        // Frame 100 exceeds the tone's 16000 and 8000, so it fixes the peaks exactly; PeakOf takes
        // the magnitude of -8192.
        input[100] = {16384, -8192};
        WriteWave(folder / "in.wav", 44100, input);
        std::vector<std::string> arguments = {folder / "in.wav", folder / "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const WaveFile output = ReadWave(folder / "out.wav");
        ASSERT_EQ(output.frames.size(), input.size());
        EXPECT_EQ(PeakOf(output.frames, true), c.peakLeft);
        EXPECT_EQ(PeakOf(output.frames, false), c.peakRight);
    }
}

TEST(CliConvert, CompressionRaisesQuietPassages) {
    // A tone at about -40 dB: 20 dB of compression makes it about ten times louder.
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(8000, 300, 300));
    ASSERT_EQ(Convert({folder / "in.wav", folder / "plain.wav", "-a", "100"}).exitCode, 0);
    const RunResult run = Convert({folder / "in.wav", folder / "compressed.wav", "-a", "100", "-c", "20"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const WaveFile plain = ReadWave(folder / "plain.wav");
    const WaveFile compressed = ReadWave(folder / "compressed.wav");
    ASSERT_EQ(compressed.frames.size(), plain.frames.size());
    // -a 100 alone leaves the tone's peak at 300: the baseline for the compressed run.
    EXPECT_EQ(PeakOf(plain.frames, true), 300);
    // About ten times louder is expected; the check asks only for more than five.
    EXPECT_GT(PeakOf(compressed.frames, true), 5 * 300);
    const RunResult none = Convert({folder / "in.wav", folder / "none.wav", "-a", "100", "-c", "0"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    // -c 0 must act as no compression at all.
    EXPECT_EQ(PeakOf(ReadWave(folder / "none.wav").frames, true), 300) << "0 dB leaves the level";
}

TEST(CliConvert, ProgressBarOnlyOnATerminal) {
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(70000, 3000, 3000));
    // RunOnTerminal gives the converter a terminal on stderr, where the bar is redrawn with
    // carriage returns.
    const RunResult shown = RunOnTerminal(ConverterPath(), {folder / "in.wav", folder / "a.wav", "-n", "90"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("\rreading  ["), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("\rwriting  [########################################] 100%"), std::string::npos)
        << shown.err;
    // -q silences the bar even on a terminal, and the audio written must be byte-identical.
    const RunResult quiet = RunOnTerminal(ConverterPath(), {"-q", folder / "in.wav", folder / "b.wav", "-n", "90"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadFile(folder / "a.wav"), ReadFile(folder / "b.wav"));
}

// For a program that runs the converter: each stage named on a line of its
// own, then its percentages, on stdout; the output is the same.
TEST(CliConvert, ProgressAsLinesForAProgramThatRunsIt) {
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(70000, 3000, 3000));
    const RunResult lines = Convert({"--report-progress", folder / "in.wav", folder / "a.wav", "-n", "90"});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_EQ(lines.err, "");
    // The reading stage must open stdout, and writing must follow a reading stage that reached
    // 100%.
    const std::size_t reading = lines.out.find("Stage: reading\nProgress: ");
    const std::size_t writing = lines.out.find("Progress: 100%\nStage: writing\nProgress: ");
    EXPECT_EQ(reading, 0u) << lines.out;
    EXPECT_NE(writing, std::string::npos) << lines.out;
    EXPECT_TRUE(lines.out.ends_with("Progress: 100%\n")) << lines.out;
    ASSERT_EQ(Convert({"-q", folder / "in.wav", folder / "b.wav", "-n", "90"}).exitCode, 0);
    EXPECT_EQ(ReadFile(folder / "a.wav"), ReadFile(folder / "b.wav"));

    // Standard output cannot carry both.
    const RunResult refused = Convert({"--report-progress", folder / "in.wav", "-", "-e", "wav"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--report-progress writes to standard output, which OUTPUT - takes"), std::string::npos)
        << refused.err;
}

TEST(CliConvert, HelpAndVersion) {
    const RunResult help = Convert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind at position 0 checks that the output begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: sondrel-convert [OPTIONS] INPUT OUTPUT\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    const RunResult version = Convert({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("sondrel-convert ", 0), 0u);
}

}  // namespace
