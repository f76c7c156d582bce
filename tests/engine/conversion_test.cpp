// One conversion run: frame counts, interpolation, rounding, clipping, block
// boundaries, the end-of-file frame, progress, and what a failure leaves.
#include "conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>

#include "base/errors.h"
#include "settings_texts.h"
#include "wav_fixture.h"

using fixture::ErrorOf;
using fixture::Frame;
using fixture::WavFields;

namespace {

// Inputs are sized in multiples of this count so that cases fall exactly on, just past, or across
// block boundaries.
constexpr std::size_t kBlockFrames = 32768;

// output stays default, with no frames, when a run creates no out.wav.
struct RunResult {
    fixture::WrittenWav output;
    std::vector<std::string> hostCalls;  // the settings corrected first, then the calls on the host
};

// Converts `frames`, written as a WAV of `fields`, with `settings`.
RunResult Convert(const std::vector<Frame>& frames, const SettingsTexts& settings, WavFields fields = {},
                  const PeakLevels& peaks = {}) {
    // Each call gets its own temporary folder, so runs never see one another's files.
    fixture::TempFolder folder;
    const std::string input = fixture::WriteWav(folder, "in.wav", fields, frames);
    RunResult result;
    fixture::RecordingHost host;
    const ConversionResult converted = ConvertFile(input, folder.File("out.wav"), ReadSettings(settings), peaks, host);
    // A failed run may leave no out.wav; reading it only when present leaves output empty rather
    // than failing here.
    if (std::filesystem::exists(folder.Path("out.wav")))
        result.output = fixture::ReadWrittenWav(folder.Path("out.wav"));
    result.hostCalls = fixture::CorrectionCalls(converted.ratio);
    result.hostCalls.insert(result.hostCalls.end(), host.calls.begin(), host.calls.end());
    return result;
}

// The sample-rate change that makes the step inputRate / outputRate.
SettingsTexts Rate(const char* outputRate) {
    // For example, a 48000 Hz file converted to "16000" gives step 3.
    SettingsTexts settings;
    settings.choices.modifySampling = true;
    settings.outputRate = outputRate;
    return settings;
}

// With no right percentage the channels are locked and percentLR serves both. The settings
// parameter lets a Rate result be extended, as in Amplify("50", nullptr, Rate("16000")).
SettingsTexts Amplify(const char* percentLR, const char* percentR = nullptr, SettingsTexts settings = {}) {
    settings.choices.modifyVolume = true;
    settings.choices.normalise = false;
    settings.choices.lockLR = percentR == nullptr;
    settings.percentLR = percentLR;
    settings.percentR = percentR ? percentR : "";
    return settings;
}

WavFields AtRate(std::int32_t sampleRate) {
    WavFields fields;
    fields.sampleRate = sampleRate;
    return fields;
}

// Frames that differ from one another, from a fixed pseudo-random sequence.
std::vector<Frame> Noise(std::size_t count, std::uint32_t seed = 12345) {
    // Each value is a linear congruential update of the 32-bit seed, and its top 16 bits become
    // one sample. The same seed therefore always gives the same frames, across the whole 16-bit
    // range including -32768.
    std::vector<Frame> frames(count);
    for (Frame& frame : frames) {
        seed = seed * 1664525u + 1013904223u;
        frame.left = static_cast<std::int16_t>(seed >> 16);
        seed = seed * 1664525u + 1013904223u;
        frame.right = static_cast<std::int16_t>(seed >> 16);
    }
    return frames;
}

// The clamp is symmetric, so -32768 is never produced: a gain of 1 turns it into -32767.
std::int32_t Clip(double value) {
    return static_cast<std::int32_t>(std::clamp(value, -32767.0, 32767.0));
}

// The run's output worked out here from the resampling rules: frame k lies at
// (k - 1) * step + 1, interpolated linearly, rounded half to even, clipped;
// then the end-of-file frame when the next position is less than half a step
// beyond the last input frame.
std::vector<Frame> Resampled(const std::vector<Frame>& in, double step, double gainLeft, double gainRight) {
    std::vector<Frame> out;
    const double n = static_cast<double>(in.size());
    auto sample = [&](std::size_t index, bool left) -> double {
        if (index == 0) return 0.0;  // before the first frame: the saved frame of a new run
        return left ? in[index - 1].left : in[index - 1].right;
    };
    std::uint64_t k = 1;
    double position = 1.0;
    // Each position is computed from k rather than by adding step repeatedly, so rounding error
    // does not build up over long runs. The loop ends at the first position past the last frame.
    for (; position <= n; ++k, position = static_cast<double>(k - 1) * step + 1.0) {
        const double whole = std::floor(position);
        const double f = position - whole;
        // i is 1-based: position 1 reads in[0]. Because positions never exceed n and an exact n
        // has no fraction, i + 1 never reads past the end.
        const auto i = static_cast<std::size_t>(whole);
        Frame frame;
        for (bool left : {true, false}) {
            const double a = sample(i, left);
            const double gain = left ? gainLeft : gainRight;
            // A fraction under 1e-6 counts as lying on the frame, which is taken unchanged;
            // otherwise the two neighbours are mixed. The gain applies after interpolation.
            const double value = std::fabs(f) < 1e-6 ? a * gain : ((sample(i + 1, left) - a) * f + a) * gain;
            (left ? frame.left : frame.right) = static_cast<std::int16_t>(Clip(std::nearbyint(value)));
        }
        out.push_back(frame);
    }
    // Six frames at step 3 give positions 1 and 4. The next position, 7, is (7 - 6) / 3 = 1/3 step
    // past the end, so the last input frame is added. Two frames at step 2 reach 3, exactly half a
    // step past, and add nothing.
    if ((position - n) / step < 0.5) {
        // With no input, the end-of-file frame comes from a silent frame.
        const Frame last = in.empty() ? Frame{} : in.back();
        out.push_back({static_cast<std::int16_t>(Clip(std::nearbyint(last.left * gainLeft))),
                       static_cast<std::int16_t>(Clip(std::nearbyint(last.right * gainRight)))});
    }
    return out;
}

// Step 1 copies every frame except that -32768 is clipped to -32767. 1000 frames take 4000 data
// bytes; the RIFF size adds 36 for the rest of the header, and the file length adds the 8-byte
// RIFF chunk header.
TEST(ConvertFile, StepOneReproducesEverySampleExceptMinus32768) {
    std::vector<Frame> frames = Noise(1000);
    frames[0] = {-32768, 32767};
    frames[1] = {0, -32768};
    frames[2] = {-32767, 1};
    const RunResult run = Convert(frames, {}, AtRate(22050));
    std::vector<Frame> expected = frames;
    for (Frame& frame : expected) {
        if (frame.left == -32768) frame.left = -32767;
        if (frame.right == -32768) frame.right = -32767;
    }
    EXPECT_EQ(run.output.frames, expected);
    EXPECT_EQ(run.output.riffId, "RIFF");
    EXPECT_EQ(run.output.waveId, "WAVE");
    EXPECT_EQ(run.output.fmtId, "fmt ");
    EXPECT_EQ(run.output.dataId, "data");
    EXPECT_EQ(run.output.fmtSize, 16u);
    EXPECT_EQ(run.output.formatTag, 1);
    EXPECT_EQ(run.output.channels, 2);
    EXPECT_EQ(run.output.sampleRate, 22050);
    // 22050 frames a second at 4 bytes a frame (blockAlign) gives 88200.
    EXPECT_EQ(run.output.byteRate, 88200u);
    EXPECT_EQ(run.output.blockAlign, 4);
    EXPECT_EQ(run.output.bitsPerSample, 16);
    EXPECT_EQ(run.output.dataSize, 4000u);
    EXPECT_EQ(run.output.riffSize, 4036u);
    EXPECT_EQ(run.output.fileLength, 4044u);
}

TEST(ConvertFile, PositionsInterpolationAndTheEndOfFileFrame) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        const char* outputRate;  // nullptr: no rate change, step 1
        std::vector<Frame> frames;
        std::vector<Frame> expected;
    };
    // At step 0.5, position 1.5 mixes 0 and 11 to 5.5, rounded to 6, and 100 and -7 to 46.5,
    // rounded to 46. At step 1.5, position 2.5 gives 25.5 -> 26 and 1.5 -> 2. Neither adds an
    // end-of-file frame, since the next position is a whole step past the last frame.
    const Case cases[] = {
        {"six frames at step 3: frames 1 and 4, then frame 6 repeated",
         48000,
         "16000",
         {{100, -100}, {200, -200}, {300, -300}, {400, -400}, {500, -500}, {600, -600}},
         {{100, -100}, {400, -400}, {600, -600}}},
        {"four frames at step 0.5: seven frames, no end-of-file frame",
         24000,
         "48000",
         {{0, 100}, {11, -7}, {20, 3}, {-30, 0}},
         {{0, 100}, {6, 46}, {11, -7}, {16, -2}, {20, 3}, {-5, 2}, {-30, 0}}},
        {"five frames at step 0.25: 4N-3 = 17 frames",
         12000,
         "48000",
         {{0, 0}, {100, -4}, {200, 8}, {300, 0}, {400, 2}},
         {{0, 0},
          {25, -1},
          {50, -2},
          {75, -3},
          {100, -4},
          {125, -1},
          {150, 2},
          {175, 5},
          {200, 8},
          {225, 6},
          {250, 4},
          {275, 2},
          {300, 0},
          {325, 0},
          {350, 1},
          {375, 2},
          {400, 2}}},
        {"four frames at step 1.5: midpoint rounds half to even",
         48000,
         "32000",
         {{10, 0}, {20, 1}, {31, 2}, {40, 3}},
         {{10, 0}, {26, 2}, {40, 3}}},
        {"one frame at step 1", 44100, nullptr, {{7, -7}}, {{7, -7}}},
        {"one frame at step 3", 48000, "16000", {{7, -7}}, {{7, -7}}},
        {"two frames at step 3: the next position is 2/3 step beyond", 48000, "16000", {{7, -7}, {8, -8}}, {{7, -7}}},
        {"two frames at step 2: exactly half a step beyond, no end-of-file frame",
         32000,
         "16000",
         {{7, -7}, {8, -8}},
         {{7, -7}}},
        {"three frames at step 3: 1/3 step beyond, end-of-file frame",
         48000,
         "16000",
         {{7, -7}, {8, -8}, {9, -9}},
         {{7, -7}, {9, -9}}},
        {"no frames at step 1", 44100, nullptr, {}, {}},
        {"no frames at step 3: one end-of-file frame from the silent saved frame", 48000, "16000", {}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run =
            Convert(c.frames, c.outputRate ? Rate(c.outputRate) : SettingsTexts{}, AtRate(c.inputRate));
        EXPECT_EQ(run.output.frames, c.expected);
        // Each frame takes 4 bytes, two 16-bit channels, and the RIFF size adds 36.
        EXPECT_EQ(run.output.dataSize, 4 * c.expected.size());
        EXPECT_EQ(run.output.riffSize, 4 * c.expected.size() + 36);
    }
}

// 65536 frames at step 0.5 give positions 1 to 65536 in half steps, 131071 frames. The next
// position, 65536.5, is a whole step past the end, so there is no end-of-file frame.
TEST(ConvertFile, StepHalfAcrossTwoFullBlocksTakesTheSavedFrame) {
    std::vector<Frame> frames = Noise(2 * kBlockFrames, 7);
    frames[kBlockFrames - 1] = {1000, -7};  // the first block's last frame
    frames[kBlockFrames] = {1003, 8};       // the second block's first frame
    const RunResult run = Convert(frames, Rate("48000"), AtRate(24000));
    ASSERT_EQ(run.output.frames.size(), 131071u);
    // Output frame 65536 lies at 32768.5: 1001.5 -> 1002, 0.5 -> 0.
    EXPECT_EQ(run.output.frames[65535], (Frame{1002, 0}));
    // The full output must also match the model frame for frame.
    EXPECT_EQ(run.output.frames, Resampled(frames, 0.5, 1.0, 1.0));
}

// One block at step 0.25 gives 4·32768 - 3 = 131069 positions, and the next position is a whole
// step past the end.
TEST(ConvertFile, StepQuarterFillsTheOutputBlock) {
    {
        SCOPED_TRACE("one full block yields 131069 frames");
        const std::vector<Frame> frames = Noise(kBlockFrames, 3);
        const RunResult run = Convert(frames, Rate("48000"), AtRate(12000));
        ASSERT_EQ(run.output.frames.size(), 131069u);
        EXPECT_EQ(run.output.frames, Resampled(frames, 0.25, 1.0, 1.0));
    }
    {
        SCOPED_TRACE("one frame into the second block");
        std::vector<Frame> frames = Noise(kBlockFrames + 1, 4);
        frames[kBlockFrames - 1] = {100, -100};
        frames[kBlockFrames] = {200, 101};
        const RunResult run = Convert(frames, Rate("48000"), AtRate(12000));
        // 32769 frames give 4·32769 - 3 output frames.
        ASSERT_EQ(run.output.frames.size(), 4 * (kBlockFrames + 1) - 3);
        const std::vector<Frame> tail(run.output.frames.end() - 5, run.output.frames.end());
        // The last four positions lie between the first block's last frame and the second block's
        // only frame. Left rises by 25 a step. Right rises by 50.25, so -49.75 rounds to -50, 0.5
        // to 0 and 50.75 to 51.
        EXPECT_EQ(tail, (std::vector<Frame>{{100, -100}, {125, -50}, {150, 0}, {175, 51}, {200, 101}}));
    }
}

TEST(ConvertFile, AShortLastBlockBeyondTheLastPositionGivesOnlyTheEndOfFileFrame) {
    // Step 3 over 32769 frames: the last position of the first block is 32767,
    // the next 32770 lies beyond the second block's single frame.
    std::vector<Frame> frames = Noise(kBlockFrames + 1, 5);
    const RunResult run = Convert(frames, Rate("16000"), AtRate(48000));
    // Positions 1, 4, ..., 32767 give 10923 frames. The next, 32770, is 1/3 step past frame 32769,
    // so the end-of-file frame makes 10924.
    ASSERT_EQ(run.output.frames.size(), 10924u);
    // Resampled over a single frame returns that frame unchanged apart from clipping, so this
    // checks input frame index 32766 directly.
    EXPECT_EQ(run.output.frames[10922], Resampled({frames[32766]}, 1.0, 1.0, 1.0).front());  // position 32767
    EXPECT_EQ(run.output.frames.back(), Resampled({frames.back()}, 1.0, 1.0, 1.0).front());
    EXPECT_EQ(run.output.frames, Resampled(frames, 3.0, 1.0, 1.0));
}

// 3·32768 + 1234 frames span three full blocks and a short fourth, checked against the model at
// several steps and gains.
TEST(ConvertFile, MatchesTheResamplingRulesOverSeveralBlocks) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        SettingsTexts settings;
        double step;
        double gainLeft, gainRight;
    };
    SettingsTexts fps = Amplify("80", "120");
    fps.choices.modifyFrame = true;
    fps.inputFps = "25";
    fps.outputFps = "23.976";
    SettingsTexts both = Amplify("33.3");
    both.choices.modifySampling = true;
    both.outputRate = "48000";
    both.choices.modifyFrame = true;
    both.inputFps = "23.976";
    both.outputFps = "25";
    // Here the step is the input rate over the output rate, times the output frame rate over the
    // input frame rate. The gain is the percentage over 100, per channel when a right percentage
    // is given. "-50" inverts the left channel, and "1e12" percent is a gain of 1e10 that clips
    // every nonzero sample.
    const Case cases[] = {
        {"48000 to 44100", 48000, Rate("44100"), 48000.0 / 44100.0, 1.0, 1.0},
        {"44100 to 48000", 44100, Rate("48000"), 44100.0 / 48000.0, 1.0, 1.0},
        {"25 to 23.976 fps with gains 0.8 and 1.2", 48000, fps, 23.976 / 25.0, 0.8, 1.2},
        {"44100 to 48000 and 23.976 to 25 at 33.3 %", 44100, both, 44100.0 / 48000.0 * 25.0 / 23.976, 33.3 / 100.0,
         33.3 / 100.0},
        {"step 1 at 100 %", 48000, Amplify("100"), 1.0, 1.0, 1.0},
        {"step 1 with gains 0.8 and 1.2", 48000, Amplify("80", "120"), 1.0, 0.8, 1.2},
        {"step 1 at 150 %, clipping", 48000, Amplify("150"), 1.0, 1.5, 1.5},
        {"step 1 with gains -0.5 and 1e10", 48000, Amplify("-50", "1e12"), 1.0, -0.5, 1e10},
        {"44100 to 48000 with a gain of 1e10 that clips every sample", 44100, Amplify("1e12", nullptr, Rate("48000")),
         44100.0 / 48000.0, 1e10, 1e10},
    };
    const std::vector<Frame> frames = Noise(3 * kBlockFrames + 1234, 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Convert(frames, c.settings, AtRate(c.inputRate));
        EXPECT_EQ(run.output.frames, Resampled(frames, c.step, c.gainLeft, c.gainRight));
        EXPECT_EQ(run.output.dataSize, 4 * run.output.frames.size());
    }
}

TEST(ConvertFile, GainsRoundHalfToEvenAndClip) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        SettingsTexts settings;
        std::vector<Frame> frames;
        std::vector<Frame> expected;
    };
    // At gain 0.5, 5 -> 2.5 -> 2, 7 -> 3.5 -> 4, 3 -> 1.5 -> 2 and 1 -> 0.5 -> 0, so halves go to
    // the even neighbour. At step 3, frames 1 and 4 give (3.5, -2.5) -> (4, -2) and (4.5, -4.5) ->
    // (4, -4), and the end-of-file frame (5, 7) gives (2, 4). At gain 2, 16383 stays in range as
    // 32766.
    const Case cases[] = {
        {"gain 0.5", 44100, Amplify("50"), {{5, 7}, {-5, -7}, {3, -3}, {1, -1}}, {{2, 4}, {-2, -4}, {2, -2}, {0, 0}}},
        {"gain 0.5 at step 3, end-of-file frame too",
         48000,
         Amplify("50", nullptr, Rate("16000")),
         {{7, -5}, {0, 0}, {0, 0}, {9, -9}, {0, 0}, {5, 7}},
         {{4, -2}, {4, -4}, {2, 4}}},
        {"gain 2 clips to +-32767",
         44100,
         Amplify("200"),
         {{20000, -20000}, {-16384, 16384}, {16383, -16383}},
         {{32767, -32767}, {-32767, 32767}, {32766, -32766}}},
        {"gain 2 at step 3 clips the end-of-file frame",
         48000,
         Amplify("200", nullptr, Rate("16000")),
         std::vector<Frame>(6, Frame{20000, -20000}),
         {{32767, -32767}, {32767, -32767}, {32767, -32767}}},
        // Frame 2 lies at 2.00000099: within 1e-6 of input frame 2, which is
        // taken as it is (-32000) rather than interpolated (-31999.45).
        {"a position within 1e-6 of a frame is not interpolated",
         1010000,
         Amplify("1600", nullptr, Rate("1009999")),
         {{0, 0}, {-2000, 0}, {32767, 0}},
         {{0, 0}, {-32000, 0}, {32767, 0}}},
        {"gains 1 and -1 apart", 44100, Amplify("100", "-100"), {{-32768, -32768}, {5, 5}}, {{-32767, 32767}, {5, -5}}},
        {"a huge gain clips",
         44100,
         Amplify("1e10"),
         {{32767, -1}, {0, 0}, {1, 1}},
         {{32767, -32767}, {0, 0}, {32767, 32767}}},
    };
    // In the 1e-6 case, position 3.000002 lies past the last frame, so the third output is the
    // end-of-file frame, 32767·16 clipped to 32767. With gains 1 and -1, -32768 becomes -32767 on
    // the left and 32768, clipped to 32767, on the right.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Convert(c.frames, c.settings, AtRate(c.inputRate));
        EXPECT_EQ(run.output.frames, c.expected);
    }
}

TEST(ConvertFile, ASampleBeyondEveryIntegerIsAnOverflow) {
    // 32767 * 1e298 is a finite double, but no integer holds it.
    fixture::TempFolder folder;
    const std::string input = fixture::WriteWav(folder, "in.wav", {}, {{0, 0}, {32767, 0}});
    SilentHost host;
    // The existing out.wav must keep its three bytes, so the overflow is found before that file is
    // touched.
    fixture::WriteBytes(folder.Path("out.wav"), {'o', 'l', 'd'});
    EXPECT_EQ(ErrorOf([&] { ConvertFile(input, folder.File("out.wav"), ReadSettings(Amplify("1e300")), {}, host); }),
              "Floating point overflow");
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(ConvertFile, NormalisesWithThePeaksOfTheScan) {
    PeakLevels peaks;
    peaks.peakLeft = 16384;
    peaks.peakRight = 8192;
    peaks.peakMax = 16384;
    peaks.factorLeft = 32767.0 / 16384;
    peaks.factorRight = 32767.0 / 8192;
    peaks.factorMax = 32767.0 / 16384;
    SettingsTexts locked = Amplify("90");
    locked.choices.normalise = true;
    SettingsTexts apart = Amplify("90", "50");
    apart.choices.normalise = true;
    // 16384 * 1.799945068359375 = 29490.3; 8192 * 1.99993896484375 = 16383.5 -> 16384 (even).
    const std::vector<Frame> frames{{16384, 8192}, {-16384, -8192}};
    // With the channels locked, both take the left factor (equal to the max factor here), so
    // 8192·1.799945 = 14745.15 gives 14745. Apart, the right channel takes 50 % of its own factor.
    EXPECT_EQ(Convert(frames, locked, {}, peaks).output.frames, (std::vector<Frame>{{29490, 14745}, {-29490, -14745}}));
    EXPECT_EQ(Convert(frames, apart, {}, peaks).output.frames, (std::vector<Frame>{{29490, 16384}, {-29490, -16384}}));
}

// A block of 32768 frames is 131072 bytes. 49152 frames need two blocks and report progress after
// each: 32768/49152 = 66.7 %, shown as 67, then 100. A stated size of 102 bytes gives 25 whole
// frames, and the two spare bytes are dropped.
TEST(ConvertFile, ReadsTheStatedDataSizeAndReportsProgress) {
    struct Case {
        const char* name;
        std::size_t framesInFile;
        std::optional<std::uint32_t> statedSize;
        std::size_t framesOut;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"one full block", 32768, std::nullopt, 32768, {"repaint", "progress 100"}},
        {"196608 bytes in two blocks", 49152, std::nullopt, 49152, {"repaint", "progress 67", "progress 100"}},
        {"102 bytes: 25 frames", 26, 102, 25, {"repaint", "progress 100"}},
        // The data that is there is read, whatever the header says it holds.
        {"stated size beyond the file", 10, 400000, 10, {"repaint", "progress 100"}},
        {"stated size 0, as writers to a pipe leave it", 10, 0u, 10, {"repaint", "progress 100"}},
        {"stated size 0xFFFFFFFF", 10, 0xFFFFFFFFu, 10, {"repaint", "progress 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFields fields;
        fields.statedDataSize = c.statedSize;
        const std::vector<Frame> frames = Noise(c.framesInFile, 11);
        const RunResult run = Convert(frames, {}, fields);
        // No setting is corrected in these cases, so the list starts with the host's own
        // "repaint".
        EXPECT_EQ(run.hostCalls, c.calls);
        ASSERT_EQ(run.output.frames.size(), c.framesOut);
        EXPECT_EQ(run.output.dataSize, 4 * c.framesOut);
        EXPECT_EQ(run.output.riffSize, 4 * c.framesOut + 36);
        if (c.framesOut > 0) {
            // The last frame written must equal the model's frame at that index, so no frame is
            // skipped or repeated at the cut.
            EXPECT_EQ(run.output.frames.back(), Resampled(frames, 1.0, 1.0, 1.0)[c.framesOut - 1]);
        }
    }
}

// The expected calls show the output rate corrected from 48000 to 44100, which the header also
// carries as 44100·4 = 176400 bytes a second. Five frames at step 11025/44100 = 0.25 give 4·5 - 3
// = 17.
TEST(ConvertFile, AnAdjustedRateReachesTheHostAndTheHeader) {
    const std::vector<Frame> frames = Noise(5);
    const RunResult run = Convert(frames, Rate("48000"), AtRate(11025));
    EXPECT_EQ(run.hostCalls, (std::vector<std::string>{"rate 44100", "repaint", "progress 100"}));
    EXPECT_EQ(run.output.sampleRate, 44100);
    EXPECT_EQ(run.output.byteRate, 176400u);
    EXPECT_EQ(run.output.frames.size(), 17u);

    SettingsTexts fps = Rate("48000");
    fps.choices.modifyFrame = true;
    // With a frame-rate change present, the correction lands on the frame rate instead:
    // 25·48000/44100 = 27.2108843537415, and the output keeps 48000.
    fps.inputFps = fps.outputFps = "25";
    const RunResult kept = Convert(frames, fps, AtRate(11025));
    EXPECT_EQ(kept.hostCalls, (std::vector<std::string>{"fps 27.2108843537415", "repaint", "progress 100"}));
    EXPECT_EQ(kept.output.sampleRate, 48000);
}

// These fixture files place their samples at offsets other than 44, given as dataOffset. Each
// output frame must equal the input's samples at that offset.
TEST(ConvertFile, ReadsFilesWrittenByOtherTools) {
    struct Case {
        const char* file;
        std::int32_t sampleRate;
        std::size_t dataOffset, frames;
    };
    const Case cases[] = {
        {"sox-tone-44100.wav", 44100, 44, 2205},
        {"ffmpeg-list-chunk-48000.wav", 48000, 78, 2400},
        {"odd-list-chunk-44100.wav", 44100, 70, 2205},
        {"extensible-pcm-44100.wav", 44100, 68, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixture::TempFolder folder;
        SilentHost host;
        ASSERT_NO_THROW(ConvertFile(fixture::FixturePath(c.file), folder.File("out.wav"), {}, {}, host));
        const fixture::WrittenWav out = fixture::ReadWrittenWav(folder.Path("out.wav"));
        const std::vector<std::uint8_t> in = fixture::ReadBytes(fixture::FixturePath(c.file));
        EXPECT_EQ(out.sampleRate, c.sampleRate);
        ASSERT_EQ(out.frames.size(), c.frames);
        for (std::size_t i = 0; i < c.frames; ++i) {
            const std::size_t at = c.dataOffset + 4 * i;
            auto sample = [&](std::size_t offset) {
                // Samples are little-endian 16-bit values taken straight from the input bytes.
                // -32768 is expected as -32767, as in every run.
                const auto value = static_cast<std::int16_t>(in[offset] | in[offset + 1] << 8);
                return value == -32768 ? std::int16_t(-32767) : value;
            };
            ASSERT_EQ(out.frames[i], (Frame{sample(at), sample(at + 2)})) << "frame " << i;
        }
    }
}

TEST(ConvertFile, AFileThatIsNotWaveCreatesNothing) {
    fixture::TempFolder folder;
    WavFields fields;
    fields.waveFmt = "wavefmt";
    // Only the waveFmt field is altered, so the file fails as NotAudio before any output is
    // created or any host call is made. An existing output keeps its bytes.
    const std::string input = fixture::WriteWav(folder, "in.wav", fields, {{1, 1}});
    fixture::RecordingHost host;
    EXPECT_EQ(fixture::KindOf([&] { ConvertFile(input, folder.File("out.wav"), {}, {}, host); }), ErrorKind::NotAudio);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out.wav")));
    EXPECT_TRUE(host.calls.empty());

    fixture::WriteBytes(folder.Path("old.wav"), {'o', 'l', 'd'});
    EXPECT_EQ(fixture::KindOf([&] { ConvertFile(input, folder.File("old.wav"), {}, {}, host); }), ErrorKind::NotAudio);
    EXPECT_EQ(fixture::ReadBytes(folder.Path("old.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(ConvertFile, ErrorsBeforeTheOutputIsCreatedLeaveAnExistingFileUntouched) {
    PeakLevels quiet;
    quiet.peakLeft = quiet.peakRight = quiet.peakMax = 1;
    // With peaks of 1 the normalising factor is 32767, so 1e308 percent, a gain of 1e306,
    // overflows when multiplied by it.
    quiet.factorLeft = quiet.factorRight = quiet.factorMax = 32767.0;
    SettingsTexts overflow = Amplify("1e308");
    overflow.choices.normalise = true;
    SettingsTexts badFps;
    badFps.choices.modifyFrame = true;
    badFps.inputFps = "23,976";
    badFps.outputFps = "25";
    struct Case {
        const char* name;
        SettingsTexts settings;
        std::string inputName;  // empty: a valid WAV input
        std::string message;
    };
    const Case cases[] = {
        {"a bad percentage", Amplify("90,5"), "", "'90,5' is not a valid floating point value"},
        {"a bad right percentage", Amplify("90", "x"), "", "'x' is not a valid floating point value"},
        {"a bad output rate", Rate("48000 "), "", "'48000 ' is not a valid integer value"},
        {"a bad frame rate", badFps, "", "'23,976' is not a valid floating point value"},
        {"a gain that overflows", overflow, "", "Floating point overflow"},
        {"a missing input", {}, "missing.wav", "File not found"},
    };
    // Every case fails before out.wav is opened, so the old bytes stay. The descriptor count is
    // compared to catch a file left open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempFolder folder;
        const std::string input =
            c.inputName.empty() ? fixture::WriteWav(folder, "in.wav", {}, Noise(10)) : folder.File(c.inputName);
        const std::vector<std::uint8_t> old{'o', 'l', 'd'};
        fixture::WriteBytes(folder.Path("out.wav"), old);
        SilentHost host;
        const int before = fixture::OpenDescriptorCount();
        EXPECT_EQ(ErrorOf([&] { ConvertFile(input, folder.File("out.wav"), ReadSettings(c.settings), quiet, host); }),
                  c.message);
        EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), old);
        EXPECT_EQ(fixture::OpenDescriptorCount(), before);
    }
}

TEST(ConvertFile, FileErrorsForInputAndOutputNames) {
    fixture::TempFolder folder;
    const std::string input = fixture::WriteWav(folder, "in.wav", {}, Noise(10));
    SilentHost host;
    const int before = fixture::OpenDescriptorCount();
    // A folder that does not exist and an empty output name each fail with their own message. An
    // empty input name need only give some message. No out.wav may appear and no descriptor may
    // stay open.
    EXPECT_EQ(ErrorOf([&] { ConvertFile(input, folder.File("none/out.wav"), {}, {}, host); }), "Invalid filename");
    EXPECT_EQ(ErrorOf([&] { ConvertFile(input, folder.File(""), {}, {}, host); }), "File access denied");
    const std::string empty = ErrorOf([&] { ConvertFile("", folder.File("out.wav"), {}, {}, host); });
    EXPECT_NE(empty, "");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out.wav")));
    EXPECT_EQ(fixture::OpenDescriptorCount(), before);
}

// Limits the size of files this process writes, for one test.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that writing past the limit makes the write fail with an error, which
    // the converter reports, instead of ending the test process. The old handler and limit are
    // saved first.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and handler when the test's scope ends.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t previousHandler_;
};

TEST(ConvertFile, AFailurePastTheHeaderLeavesTheOlderOutputAndNoTemporaryFile) {
    fixture::TempFolder folder;
    const std::vector<Frame> frames = Noise(2 * kBlockFrames, 21);
    const std::string input = fixture::WriteWav(folder, "in.wav", {}, frames);
    fixture::WriteBytes(folder.Path("out.wav"), {'o', 'l', 'd'});
    SilentHost host;
    const int before = fixture::OpenDescriptorCount();
    std::string message;
    {
        // Room for the header and the first block only.
        FileSizeLimit limit(44 + 4 * kBlockFrames);
        message = ErrorOf([&] { ConvertFile(input, folder.File("out.wav"), {}, {}, host); });
    }
    // Either message is accepted for the failed write.
    EXPECT_TRUE(message == "Disk full" || message == "I/O error 27") << message;
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    std::size_t files = 0;
    // Counting every entry catches a temporary output left behind under any name.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path(""))) ++files;
    EXPECT_EQ(files, 2u) << "the input and the older output only";
    EXPECT_EQ(fixture::OpenDescriptorCount(), before);
}

TEST(ConvertFile, AStopRequestEndsTheRunAndKeepsTheOlderOutput) {
    // StopRequested turns true after the first progress report, so a three-block run is cancelled
    // after its first block and reports only once.
    struct StoppingHost : SilentHost {
        int reports = 0;
        void ReportProgress(int) override { ++reports; }
        bool StopRequested() override { return reports >= 1; }
    };
    fixture::TempFolder folder;
    const std::string input = fixture::WriteWav(folder, "in.wav", {}, Noise(3 * kBlockFrames, 5));
    fixture::WriteBytes(folder.Path("out.wav"), {'o', 'l', 'd'});
    StoppingHost host;
    EXPECT_EQ(fixture::KindOf([&] { ConvertFile(input, folder.File("out.wav"), {}, {}, host); }), ErrorKind::Cancelled);
    EXPECT_EQ(host.reports, 1);
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// The compressor inside the run: which frames pass through it.
TEST(ConvertFile, CompressesOnlyWithTheVolumeChangeAndNotTheEndOfFileFrame) {
    struct Case {
        const char* name;
        std::int32_t inputRate;
        SettingsTexts settings;
        std::vector<Frame> frames;
        std::vector<Frame> expected;
    };
    // offVolume sets compress but not modifyVolume, so its frames pass unchanged.
    SettingsTexts offVolume;
    offVolume.choices.compress = true;
    offVolume.choices.compressDb = 20;
    SettingsTexts zeroDb = Amplify("100");
    zeroDb.choices.compress = true;
    zeroDb.choices.compressDb = 0;
    SettingsTexts zeroDbStep3 = zeroDb;
    zeroDbStep3.choices.modifySampling = true;
    zeroDbStep3.outputRate = "16000";
    SettingsTexts loud = Amplify("300");
    loud.choices.compress = true;
    loud.choices.compressDb = 20;
    // In the end-of-file case, six frames of (1, 0) at step 3 give positions 1 and 4, each
    // compressed to 3, while the end-of-file frame stays 1. Zero samples stay zero whatever the
    // gain.
    const Case cases[] = {
        {"compress on, volume off: nothing compressed",
         44100,
         offVolume,
         {{100, -50}, {1, 0}, {3000, 3}},
         {{100, -50}, {1, 0}, {3000, 3}}},
        // Below -80 dB the curve holds -80: (1, 0) at about -90.3 dB gains 3.2768.
        {"0 dB below the curve's first point", 44100, zeroDb, {{1, 0}}, {{3, 0}}},
        {"the end-of-file frame is not compressed",
         48000,
         zeroDbStep3,
         std::vector<Frame>(6, Frame{1, 0}),
         {{3, 0}, {3, 0}, {1, 0}}},
        // 90000 lies above 0 dB, where the curve holds 0: brought to 32768, then clipped.
        {"above full scale the curve holds 0 dB", 44100, loud, {{30000, -30000}}, {{32767, -32767}}},
        {"zero samples stay zero", 44100, loud, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Convert(c.frames, c.settings, AtRate(c.inputRate));
        EXPECT_EQ(run.output.frames, c.expected);
    }
}

// The compressor's envelope over a run, against its formulas worked out here.
TEST(ConvertFile, CompressionFollowsTheEnvelope) {
    // A gain of 100 % leaves the change in each frame to the compressor alone.
    SettingsTexts settings = Amplify("100");
    settings.choices.compress = true;
    settings.choices.compressDb = 20;
    std::vector<Frame> frames{{16384, 0}, {-1000, 5}, {1000, 2000}, {0, 0}, {30000, -3}, {7, 7}};
    for (int i = 0; i < 200; ++i)
        frames.push_back({static_cast<std::int16_t>(i * 37 - 3000), static_cast<std::int16_t>(i)});
    const RunResult run = Convert(frames, settings);
    // The model starts below any level, so the first frame sets the envelope to its own level.
    double envelope = -200.0;
    std::vector<Frame> expected;
    for (const Frame& frame : frames) {
        const double m = std::max(std::abs(frame.left), std::abs(frame.right));
        const double level = 20.0 * std::log10((m == 0 ? 1.0 : m) * 3.05175781e-5);
        // A louder level replaces the envelope at once; otherwise the envelope moves 0.00002 of
        // the way toward the frame level.
        envelope = level > envelope ? level : 0.99998 * envelope + 0.00002 * level;
        double wanted;
        // The 20 dB curve piece by piece: held at -80 below -80, slope 60/40 up to (-40, -20),
        // slope 20/40 up to (0, 0), and held at 0 above.
        if (envelope <= -80.0)
            wanted = -80.0;
        else if (envelope <= -40.0)
            wanted = (envelope - -80.0) * (60.0 / 40.0) + -80.0;
        else if (envelope <= 0.0)
            wanted = (envelope - -40.0) * (20.0 / 40.0) + -20.0;
        else
            wanted = 0.0;
        // The gain comes from the envelope, not the frame's own level, so a quiet frame after a
        // loud one takes the gain of the louder envelope.
        const double gain = std::pow(10.0, 0.05 * (wanted - envelope));
        expected.push_back({static_cast<std::int16_t>(Clip(std::nearbyint(frame.left * gain))),
                            static_cast<std::int16_t>(Clip(std::nearbyint(frame.right * gain)))});
    }
    EXPECT_EQ(run.output.frames, expected);
}

}  // namespace
