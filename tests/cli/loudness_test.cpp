// The converter's loudness options as a user meets them: the four figures
// of -m, and what -L says it did.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"

namespace {

// Each report is compared whole, so every figure keeps one decimal and its unit. The tone runs 5 ×
// 48000 = 240000 frames, five seconds at the file's 48 kHz, and its steady level gives a range of
// 0.0 LU.
TEST(CliLoudness, MeasurePrintsTheFourFigures) {
    TempFolder folder;
    // 1 kHz-ish at -20 dBFS in both channels: about -20 LUFS.
    WriteWave(folder / "tone.wav", 48000, Tone(5 * 48000, 3277, 3277, 997.0 / 48000));
    const RunResult tone = Convert({"-m", folder / "tone.wav"});
    EXPECT_EQ(tone.exitCode, 0) << tone.err;
    EXPECT_EQ(tone.out,
              "Integrated loudness: -20.0 LUFS\n"
              "Loudness range: 0.0 LU\n"
              "True peak: -20.0 dBTP\n"
              "Sample peak: -20.0 dBFS\n");

    // 48000 zero frames make one second of digital silence, so every level prints as minus
    // infinity.
    WriteWave(folder / "silence.wav", 48000, std::vector<Frame>(48000, Frame{0, 0}));
    const RunResult silence = Convert({"--measure", folder / "silence.wav"});
    EXPECT_EQ(silence.exitCode, 0);
    // A silent file has no loudness, and no range of it (as libebur128 says).
    EXPECT_EQ(silence.out,
              "Integrated loudness: -inf LUFS\n"
              "Loudness range: 0.0 LU\n"
              "True peak: -inf dBTP\n"
              "Sample peak: -inf dBFS\n");

    // A second file name after -m is a usage error with exit 2. rfind(..., 0) == 0 only checks
    // that the error text begins with this line, so what follows it is not checked.
    const RunResult two = Convert({"-m", folder / "tone.wav", folder / "out.wav"});
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_EQ(two.err.rfind("sondrel-convert: --measure takes one INPUT and no OUTPUT\n", 0), 0u) << two.err;
}

TEST(CliLoudness, TargetSaysWhatItDidOrWhyItCannot) {
    TempFolder folder;
    WriteWave(folder / "tone.wav", 48000, Tone(5 * 48000, 3277, 3277, 997.0 / 48000));
    const RunResult run = Convert({"-q", "-L", "-23", folder / "tone.wav", folder / "out.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // From the -20 LUFS tone to the -23 target the gain is -23 − (−20) = −3.0 dB. Measuring the
    // output again must give the target itself.
    EXPECT_EQ(run.out, "Loudness -23.0 LUFS (before the gain -20.0 LUFS): gain -3.0 dB\n");
    EXPECT_EQ(Convert({"-m", folder / "out.wav"}).out.rfind("Integrated loudness: -23.0 LUFS\n", 0), 0u);

    WriteWave(folder / "silence.wav", 48000, std::vector<Frame>(48000, Frame{0, 0}));
    const RunResult silent = Convert({"-q", "-L", "-23", folder / "silence.wav", folder / "silent.wav"});
    // Silence has no loudness to scale, so the run fails with exit 1 and names the input.
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_EQ(silent.err, "sondrel-convert: '" + (folder / "silence.wav") +
                              "': Its loudness is undefined: the input is silent or shorter than one 400 ms "
                              "gating block\n");
    // The failed run must not leave a partial output behind.
    EXPECT_FALSE(Exists(folder / "silent.wav"));
}

}  // namespace
