// sondrel-convert writing FLAC: the samples the WAV output of the same
// conversion holds, at 16 or 24 bits, in the stream's header as stated;
// an older file survives a failure; a batch writes FLAC too.
#include <gtest/gtest.h>

#include <cstdint>

#include "cli_support.h"
#include "ffmpeg_tool.h"

namespace {

// What a FLAC file's STREAMINFO block states.
struct StreamInfo {
    std::int32_t sampleRate = 0;
    int channels = 0;
    int bits = 0;
    std::uint64_t frames = 0;
};

// Gives a zero StreamInfo and adds a test failure, rather than aborting, when the file is too
// short or lacks the "fLaC" mark, so that the caller's comparisons still run and report. 42 bytes
// is the smallest such file: the 4-byte mark, the 4-byte block header and the 34-byte STREAMINFO
// body.
StreamInfo ReadStreamInfo(const std::string& fileName) {
    const std::string bytes = ReadFile(fileName);
    StreamInfo info;
    if (bytes.size() < 42 || bytes.compare(0, 4, "fLaC") != 0) {
        ADD_FAILURE() << fileName << " is no FLAC file";
        return info;
    }
    // Each byte goes through unsigned char first so that a byte above 0x7F is not sign-extended
    // before it is shifted.
    auto byte = [&](std::size_t at) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at])); };
    // After "fLaC" and the block's 4-byte header: block sizes (4), frame
    // sizes (6), then rate (20 bits), channels - 1 (3), bits - 1 (5),
    // frames (36).
    const std::size_t at = 8 + 10;
    // The rate's 20 bits span two whole bytes and the high nibble of a third: 44100 is 0xAC44,
    // stored as 0x0A, 0xC4, 0x4_, which gives 0xA000 | 0xC40 | 0x4.
    info.sampleRate = static_cast<std::int32_t>(byte(at) << 12 | byte(at + 1) << 4 | byte(at + 2) >> 4);
    info.channels = static_cast<int>((byte(at + 2) >> 1 & 7) + 1);
    // Bits - 1 takes the lowest bit of the third byte and the high nibble of the fourth: 24 bits
    // is stored as 23, binary 10111, so that lowest bit is 1 and the nibble is 0111.
    info.bits = static_cast<int>(((byte(at + 2) & 1) << 4 | byte(at + 3) >> 4) + 1);
    // The 36-bit frame count starts with the low nibble of the fourth byte, shifted up by 32,
    // followed by four whole bytes.
    info.frames =
        (byte(at + 3) & 0xF) << 32 | byte(at + 4) << 24 | byte(at + 5) << 16 | byte(at + 6) << 8 | byte(at + 7);
    return info;
}

// Each case converts the same input twice, to WAV and to FLAC, then checks that ffmpeg decodes
// both outputs to the same samples.
TEST(CliFlac, HoldsTheSamplesOfTheWavOutput) {
    TempFolder folder;
    WriteWave(folder / "stereo.wav", 44100, Tone(30000, 20000, -12000));
    WriteChannelTones(folder / "surround.wav", 48000, 20000, {440, 550, 660, 0, 220, 330}, 0.5, 0x3F);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* input;
        StreamInfo expected;
    };
    const Case cases[] = {
        {"16-bit copy", {}, "stereo.wav", {44100, 2, 16, 30000}},
        {"16-bit with a change", {"-n", "90", "-s", "48000"}, "stereo.wav", {48000, 2, 16, 32653}},
        {"24-bit", {"--bits", "24", "-a", "70", "-H", "-s", "48000"}, "stereo.wav", {48000, 2, 24, 32653}},
        {"downmixed to 16 bits", {}, "surround.wav", {48000, 2, 16, 20000}},
        {"channels kept at 24 bits", {"-k", "--bits", "24"}, "surround.wav", {48000, 6, 24, 20000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> toWave = c.options;
        toWave.insert(toWave.end(), {folder / c.input, folder / "out.wav"});
        std::vector<std::string> toFlac = c.options;
        toFlac.insert(toFlac.end(), {folder / c.input, folder / "out.flac"});
        const RunResult wave = Convert(toWave);
        ASSERT_EQ(wave.exitCode, 0) << wave.err;
        const RunResult flac = Convert(toFlac);
        ASSERT_EQ(flac.exitCode, 0) << flac.err;
        EXPECT_EQ(flac.err, "");

        const StreamInfo info = ReadStreamInfo(folder / "out.flac");
        EXPECT_EQ(info.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(info.channels, c.expected.channels);
        EXPECT_EQ(info.bits, c.expected.bits);
        // The tolerance of one frame allows for the rounding of a resampled length.
        EXPECT_NEAR(static_cast<double>(info.frames), static_cast<double>(c.expected.frames), 1.0);
        const std::vector<double> expected = FfmpegDecode(folder / "out.wav");
        // The decoded samples are interleaved, so their count is frames × channels.
        EXPECT_EQ(expected.size(), info.frames * static_cast<std::uint64_t>(info.channels));
        EXPECT_TRUE(FfmpegDecode(folder / "out.flac") == expected) << "lossless";
        EXPECT_TRUE(NamesStartingWith(folder.Path(), "Brolix").empty());
        EXPECT_TRUE(NamesStartingWith(folder.Path(), ".sondrel").empty());
    }
}

TEST(CliFlac, RefusesFloatAndKeepsAnOlderFile) {
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(3000, 20000, -12000));
    WriteFile(folder / "older.flac", "older");
    WriteFile(folder / "text.wav", "no audio at all, just some text in a file");

    const RunResult float32 = Convert({"--bits", "f32", folder / "in.wav", folder / "older.flac"});
    EXPECT_EQ(float32.exitCode, 1);
    EXPECT_EQ(float32.err, "sondrel-convert: FLAC output takes 16 or 24-bit samples, not 32-bit float\n");

    const RunResult notAudio = Convert({folder / "text.wav", folder / "older.flac"});
    EXPECT_EQ(notAudio.exitCode, 1);
    EXPECT_EQ(ReadFile(folder / "older.flac"), "older");
    // A failed run leaves only the three files the test wrote, with no temporary file beside them.
    EXPECT_EQ(NamesStartingWith(folder.Path(), ""), (std::vector<std::string>{"in.wav", "older.flac", "text.wav"}));
}

TEST(CliFlac, BatchWritesFlac) {
    TempFolder folder;
    WriteWave(folder / "a.wav", 44100, Tone(3000, 20000, -12000));
    WriteWave(folder / "b.wav", 48000, Tone(4000, 1000, -1000));
    // The extension is given in capitals, and the output names keep it as "out/a.FLAC".
    const RunResult run = Convert({"a.wav", "b.wav", "-o", "out", "-e", "FLAC", "--bits", "24"}, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadStreamInfo(folder / "out/a.FLAC").frames, 3000u);
    EXPECT_EQ(ReadStreamInfo(folder / "out/b.FLAC").bits, 24);
}

}  // namespace
