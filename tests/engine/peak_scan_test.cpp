// The peak scan that normalising needs, and the gains chosen from it.
#include "peak_scan.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "settings_texts.h"
#include "wav_fixture.h"

using fixture::ErrorOf;
using fixture::Frame;
using fixture::WavFields;

namespace {

// Peaks and factors that no scan of the tests below would produce.
PeakLevels EarlierScan() {
    // Every field gets a value no scan below produces, so a test can tell which fields ScanPeaks
    // wrote and which it left as they were.
    PeakLevels peaks;
    peaks.peakLeft = 11;
    peaks.peakRight = 22;
    peaks.peakMax = 33;
    peaks.factorLeft = 5.0;
    peaks.factorRight = 6.0;
    peaks.factorMax = 7.0;
    return peaks;
}

// Factors are compared with EXPECT_EQ, so they must match bit for bit and not merely closely.
void ExpectPeaks(const PeakLevels& peaks, const PeakLevels& expected) {
    EXPECT_EQ(peaks.peakLeft, expected.peakLeft);
    EXPECT_EQ(peaks.peakRight, expected.peakRight);
    EXPECT_EQ(peaks.peakMax, expected.peakMax);
    EXPECT_EQ(peaks.factorLeft, expected.factorLeft);
    EXPECT_EQ(peaks.factorRight, expected.factorRight);
    EXPECT_EQ(peaks.factorMax, expected.factorMax);
}

// Each peak is the largest magnitude in its channel, so -32768 gives 32768. Each factor is 32767
// over its peak: 32767 / 100 = 327.67, and 32767 / 32768 = 0.999969482421875, just under one.
// peakMax is the larger of the two peaks, and factorMax follows it. Files this short report
// progress once, at 100.
TEST(ScanPeaks, FindsTheLargestMagnitudeOfEachChannel) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        PeakLevels expected;
    };
    const Case cases[] = {
        {"one frame -32768 and 100",
         {{-32768, 100}},
         {32768, 100, 32768, 0.999969482421875, 327.67, 0.999969482421875}},
        {"louder right", {{16384, -1}, {-3, -32767}, {0, 20}}, {16384, 32767, 32767, 1.99993896484375, 1.0, 1.0}},
        {"peak late in the file",
         {{1, 1}, {2, 2}, {3, 4}, {-8192, 16384}},
         {8192, 16384, 16384, 32767.0 / 8192, 1.99993896484375, 1.99993896484375}},
        // A channel of zeros keeps the factor of the earlier scan.
        {"silent left", {{0, 0}, {0, -2}}, {0, 2, 2, 5.0, 16383.5, 16383.5}},
        {"all zero", {{0, 0}, {0, 0}}, {0, 0, 0, 5.0, 6.0, 7.0}},
    };
    fixture::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from EarlierScan matters for the silent rows. A zero peak leaves its factor at
        // the earlier value instead of dividing by zero, so 5.0 survives for a silent left, and
        // 5.0, 6.0 and 7.0 all survive when both channels are zero.
        PeakLevels peaks = EarlierScan();
        fixture::RecordingHost host;
        EXPECT_NO_THROW(ScanPeaks(fixture::WriteWav(folder, "in.wav", {}, c.frames), peaks, host));
        ExpectPeaks(peaks, c.expected);
        EXPECT_EQ(host.progress, std::vector<int>{100});
    }
}

TEST(ScanPeaks, FindsThePeakWhereverItLiesInALongFile) {
    // Two blocks and a few frames: the peaks may lie at any place within a
    // run of eight frames, at either end of a block, or in the last frames.
    constexpr std::size_t kBlock = 32768;
    const std::size_t places[] = {0, 1, 6, 7, 8, kBlock - 1, kBlock, kBlock + 5, 2 * kBlock + 2, 2 * kBlock + 4};
    fixture::TempFolder folder;
    for (const std::size_t place : places) {
        SCOPED_TRACE(place);
        // The background pattern runs from -1000 to 1000 on the left and from -998 to 1000 on the
        // right. It never reaches 31000 or 32768, so the planted values are the only possible
        // peaks.
        std::vector<Frame> frames(2 * kBlock + 5);
        for (std::size_t j = 0; j < frames.size(); ++j) {
            frames[j] = {static_cast<std::int16_t>(static_cast<int>(j % 2001) - 1000),
                         static_cast<std::int16_t>(1000 - static_cast<int>(j % 1999))};
        }
        frames[place].left = -32768;
        // The right peak mirrors the left from the far end, so each place is tried once at the
        // start and once at the end of the file.
        frames[frames.size() - 1 - place].right = 31000;
        PeakLevels peaks = EarlierScan();
        fixture::RecordingHost host;
        ScanPeaks(fixture::WriteWav(folder, "in.wav", {}, frames), peaks, host);
        EXPECT_EQ(peaks.peakLeft, 32768);
        EXPECT_EQ(peaks.peakRight, 31000);
        EXPECT_EQ(peaks.peakMax, 32768);
    }
}

// Progress is the share of bytes read after each block. With 4-byte stereo frames, one block of
// 32768 frames is 131072 bytes. For 49152 frames the first block covers 131072 of 196608 bytes,
// which is 66.67%, reported as 67, and then the last block gives 100.
TEST(ScanPeaks, ReadsTheStatedDataSizeInBlocksReportingProgress) {
    struct Case {
        const char* name;
        std::size_t framesInFile;
        std::optional<std::uint32_t> statedSize;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"one full block", 32768, std::nullopt, {100}},
        {"196608 bytes in two blocks", 49152, std::nullopt, {67, 100}},
        // The data that is there is read, whatever the header says it holds.
        {"stated size beyond the file", 10, 400000, {100}},
        {"stated size 0, as writers to a pipe leave it", 10, 0u, {100}},
        {"stated size 0xFFFFFFFF", 10, 0xFFFFFFFFu, {100}},
    };
    fixture::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames(c.framesInFile, Frame{3, -3});
        frames.back() = {-1000, 2000};  // the last frame counts
        WavFields fields;
        fields.statedDataSize = c.statedSize;
        PeakLevels peaks;
        fixture::RecordingHost host;
        ScanPeaks(fixture::WriteWav(folder, "in.wav", fields, frames), peaks, host);
        EXPECT_EQ(host.progress, c.progress);
        EXPECT_EQ(peaks.peakLeft, 1000);
        EXPECT_EQ(peaks.peakRight, 2000);
    }
}

TEST(ScanPeaks, IgnoresBytesBeyondTheStatedSizeAndTrailingPartialFrames) {
    fixture::TempFolder folder;
    // Frames 0 to 24 hold 7 and -9. A stated size of 102 bytes covers 25 whole frames, or 100
    // bytes, plus 2 bytes of a partial frame that is dropped. Frame 25 holds -32768 and must not
    // show in the peaks.
    std::vector<Frame> frames(26, Frame{7, -9});
    frames[25] = {-32768, -32768};  // bytes 100 to 103: past 25 whole frames of 102 bytes
    WavFields fields;
    fields.statedDataSize = 102;
    PeakLevels peaks;
    fixture::RecordingHost host;
    ScanPeaks(fixture::WriteWav(folder, "in.wav", fields, frames), peaks, host);
    EXPECT_EQ(peaks.peakLeft, 7);
    EXPECT_EQ(peaks.peakRight, 9);
    EXPECT_EQ(host.progress, std::vector<int>{100});
}

TEST(ScanPeaks, LeavesPeaksUntouchedForAFileThatIsNotWave) {
    fixture::TempFolder folder;
    WavFields fields;
    // A damaged tag makes the file fail as NotAudio before any data is read. The peaks keep their
    // earlier values, and the host gets no calls at all, not even progress.
    fields.waveFmt = "wavefmt";
    PeakLevels peaks = EarlierScan();
    fixture::RecordingHost host;
    const std::string input = fixture::WriteWav(folder, "in.wav", fields, {{100, 100}});
    EXPECT_EQ(fixture::KindOf([&] { ScanPeaks(input, peaks, host); }), ErrorKind::NotAudio);
    ExpectPeaks(peaks, EarlierScan());
    EXPECT_TRUE(host.calls.empty());
}

// Each failure comes out as an error message. 43 zero bytes are too few to hold a header, so
// reading runs past the end. Tag 0x1234 is reported in decimal as 4660. The descriptor count taken
// before and after shows that every failing path closes what it opened.
TEST(ScanPeaks, RaisesFileErrorsAndReleasesTheInput) {
    fixture::TempFolder folder;
    const int before = fixture::OpenDescriptorCount();
    fixture::WriteBytes(folder.Path("short.wav"), std::vector<std::uint8_t>(43, 0));
    WavFields unknownCode;
    unknownCode.formatTag = 0x1234;
    const std::string unknownName = fixture::WriteWav(folder, "code.wav", unknownCode, {{1, 1}});
    PeakLevels peaks = EarlierScan();
    SilentHost host;
    EXPECT_EQ(ErrorOf([&] { ScanPeaks(folder.File("missing.wav"), peaks, host); }), messages::kFileNotFound);
    EXPECT_EQ(ErrorOf([&] { ScanPeaks(folder.File("short.wav"), peaks, host); }), messages::kReadBeyondEnd);
    EXPECT_EQ(ErrorOf([&] { ScanPeaks(unknownName, peaks, host); }),
              "Unsupported WAV format: 2 channels of 16-bit format 4660");
    ExpectPeaks(peaks, EarlierScan());
    EXPECT_EQ(fixture::OpenDescriptorCount(), before);
}

// The volume settings as typed.
SettingsTexts Volume(bool normalise, bool lockLR, const char* percentLR, const char* percentR) {
    // Volume change is always switched on here; rows that need it off clear it afterwards.
    SettingsTexts texts;
    texts.choices.modifyVolume = true;
    texts.choices.normalise = normalise;
    texts.choices.lockLR = lockLR;
    texts.percentLR = percentLR;
    texts.percentR = percentR;
    return texts;
}

// ReadSettings runs first, so a bad percentage text throws there before any gain is chosen.
Gains GainsFor(const SettingsTexts& texts, const PeakLevels& peaks) {
    return ChooseGains(ReadSettings(texts), peaks);
}

// Normalising gives percent * factor / 100. Locked, both channels use factorMax: 90 *
// 1.99993896484375 / 100 = 1.799945068359375. Apart, each channel uses its own factor, so the
// right is 50 * 3.9998779296875 / 100 = 1.99993896484375. Amplifying ignores the peaks and gives
// percent / 100; 0 and negative percentages are accepted. When locked, the right text is never
// read, and with volume off neither text is read.
TEST(ChooseGains, FollowsTheVolumeSettings) {
    PeakLevels peaks;  // peaks 16384 and 8192
    peaks.peakLeft = 16384;
    peaks.peakRight = 8192;
    peaks.peakMax = 16384;
    peaks.factorLeft = 1.99993896484375;  // 32767 / 16384
    peaks.factorRight = 3.9998779296875;  // 32767 / 8192
    peaks.factorMax = 1.99993896484375;
    SettingsTexts off = Volume(true, false, "not a number", "90,5");
    off.choices.modifyVolume = false;
    struct Case {
        const char* name;
        SettingsTexts settings;
        double left, right;
    };
    const Case cases[] = {
        {"volume off ignores bad texts", off, 1.0, 1.0},
        {"normalise locked 90", Volume(true, true, "90", "bad"), 1.799945068359375, 1.799945068359375},
        {"normalise apart 90 and 50", Volume(true, false, "90", "50"), 1.799945068359375, 1.99993896484375},
        {"normalise locked with blanks and exponent", Volume(true, true, " 9e1 ", ""), 1.799945068359375,
         1.799945068359375},
        {"amplify locked 150", Volume(false, true, "150", "bad"), 1.5, 1.5},
        {"amplify apart 50 and 200", Volume(false, false, "50", "200"), 0.5, 2.0},
        {"amplify 0 and negative", Volume(false, false, "0", "-50"), 0.0, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Gains gains = GainsFor(c.settings, peaks);
        EXPECT_EQ(gains.left, c.left);
        EXPECT_EQ(gains.right, c.right);
    }
}

// Only the factor matters here: normalising with the lock on uses factorMax alone.
TEST(ChooseGains, MultipliesByTheFactorBeforeDividingByOneHundred) {
    PeakLevels peaks;
    peaks.factorMax = 3.0;
    // 0.1 * 3 / 100 and 0.1 / 100 * 3 (or 0.1 * (3 / 100)) differ in the last bit.
    const Gains gains = GainsFor(Volume(true, true, "0.1", ""), peaks);
    EXPECT_EQ(gains.left, 0.1 * 3.0 / 100.0);
    EXPECT_NE(gains.left, 0.1 / 100.0 * 3.0);
    EXPECT_NE(gains.left, 0.1 * (3.0 / 100.0));
}

// The left text is checked first, then the right one only when the lock is off. So "x" is never
// read in the locked comma row, and an empty left text fails before the bad right one.
TEST(ReadSettings, ReportsTheFirstBadPercentageText) {
    struct Case {
        const char* name;
        SettingsTexts settings;
        std::string message;
    };
    const Case cases[] = {
        {"comma", Volume(false, true, "90,5", "x"), "'90,5' is not a valid floating point value"},
        {"left before right", Volume(true, false, "", "y"), "'' is not a valid floating point value"},
        {"right when apart", Volume(false, false, "50", "2 00"), "'2 00' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { ReadSettings(c.settings); }), c.message);
    }
}

// 1e308 * 32767 exceeds the largest double, and so does -1e308 times the right factor. Both must
// throw "Floating point overflow" rather than return an infinite gain.
TEST(ChooseGains, OverflowIsAnErrorNotAnInfiniteGain) {
    PeakLevels peaks;
    peaks.peakLeft = peaks.peakRight = peaks.peakMax = 1;
    peaks.factorLeft = peaks.factorRight = peaks.factorMax = 32767.0;
    EXPECT_EQ(ErrorOf([&] { GainsFor(Volume(true, true, "1e308", ""), peaks); }), "Floating point overflow");
    EXPECT_EQ(ErrorOf([&] { GainsFor(Volume(true, false, "90", "-1e308"), peaks); }), "Floating point overflow");
}

}  // namespace
