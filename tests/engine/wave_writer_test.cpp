// The output header in each layout, RF64 beyond 4 GiB, read back by the
// input reader.
#include "io/wave_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "conversion.h"
#include "io/wave_header.h"
#include "wav_fixture.h"

namespace {

// The top byte is cast to 32 bits before its shift, because a byte of 0x80 or more shifted 24
// places in int would overflow.
std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The low 32-bit word comes first, as in the ds64 fields.
std::uint64_t U64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return U32(bytes, at) | static_cast<std::uint64_t>(U32(bytes, at + 4)) << 32;
}

// The four bytes are returned as a string so chunk IDs compare readably in failure messages.
std::string Tag(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

// 1000 frames × 4 bytes = 4000 data bytes, and 4000 + 36 = 4036 for the RIFF size. The bytes must
// equal the canonical encoding exactly.
TEST(OutputHeader, StereoSixteenBitIsTheCanonicalOne) {
    OutputLayout layout;
    layout.sampleRate = 48000;
    const std::vector<std::uint8_t> bytes = OutputHeaderBytes(layout, 1000, false);
    WaveHeader expected = MakeOutputHeader(WaveHeader{}, 48000);
    expected.dataSize = 4000;
    expected.riffSize = 4036;
    const auto canonical = EncodeWaveHeader(expected);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(canonical.begin(), canonical.end()));
    // No frame at all: sizes 0 and 36, the file 44 bytes.
    const std::vector<std::uint8_t> empty = OutputHeaderBytes(layout, 0, false);
    EXPECT_EQ(U32(empty, 40), 0u);
    EXPECT_EQ(U32(empty, 4), 36u);
}

TEST(OutputHeader, BeyondThirtyTwoBitSizesTheFileBecomesRf64) {
    OutputLayout layout;
    layout.sampleRate = 44100;
    // The last frame count whose RIFF size still fits: 36 + 4 x frames.
    const std::uint64_t fitting = (0xFFFFFFFFull - 36) / 4;
    // (4294967295 - 36) / 4 = 1073741814; its RIFF size of 4294967292 still fits, and one more
    // frame reaches 4294967296.
    EXPECT_FALSE(NeedsRf64(layout, fitting));
    EXPECT_TRUE(NeedsRf64(layout, fitting + 1));

    const std::uint64_t frames = 1500000000;  // 6 GB of 16-bit stereo
    const std::vector<std::uint8_t> bytes = OutputHeaderBytes(layout, frames, true);
    // 12 bytes of RF64 and WAVE, a ds64 chunk of 8 + 28, a 16-byte fmt chunk with its 8-byte head,
    // and the data chunk head: 80 bytes.
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(Tag(bytes, 0), "RF64");
    // The 32-bit size fields hold 0xFFFFFFFF; the real sizes are kept in ds64.
    EXPECT_EQ(U32(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Tag(bytes, 8), "WAVE");
    EXPECT_EQ(Tag(bytes, 12), "ds64");
    EXPECT_EQ(U32(bytes, 16), 28u);
    EXPECT_EQ(U64(bytes, 20), 72 + 4 * frames) << "RIFF size: the file less 8 bytes";
    EXPECT_EQ(U64(bytes, 28), 4 * frames) << "data size";
    EXPECT_EQ(U64(bytes, 36), frames) << "sample count";
    EXPECT_EQ(U32(bytes, 44), 0u) << "no table";
    EXPECT_EQ(Tag(bytes, 48), "fmt ");
    EXPECT_EQ(U32(bytes, 52), 16u);
    EXPECT_EQ(Tag(bytes, 72), "data");
    EXPECT_EQ(U32(bytes, 76), 0xFFFFFFFFu);
}

TEST(OutputHeader, FloatAndMultichannelLayouts) {
    OutputLayout floats;
    floats.sampleRate = 48000;
    floats.format = OutputSampleFormat::Float32;
    const std::vector<std::uint8_t> plain = OutputHeaderBytes(floats, 10, false);
    // Float output has a fmt chunk of 18 bytes, then a fact chunk at 12 + 8 + 18 = 38 holding the
    // frame count at 46, then data at 50. Its size at 54 is 10 frames × 8 bytes.
    EXPECT_EQ(U32(plain, 16), 18u) << "a format chunk with its size field";
    EXPECT_EQ(plain[20], 3) << "IEEE float";
    EXPECT_EQ(Tag(plain, 38), "fact");
    EXPECT_EQ(U32(plain, 46), 10u);
    EXPECT_EQ(U32(plain, 54), 80u) << "data size";

    OutputLayout surround;
    surround.channels = 6;
    surround.sampleRate = 48000;
    surround.format = OutputSampleFormat::Int24;
    surround.channelMask = 0x3F;
    const std::vector<std::uint8_t> six = OutputHeaderBytes(surround, 3, false);
    // The extensible fmt chunk runs from offset 20 to 60, so data's size sits at 64: 3 frames × 6
    // channels × 3 bytes = 54. The header is 68 bytes, giving a RIFF size of 60 + 54.
    EXPECT_EQ(U32(six, 16), 40u);
    EXPECT_EQ(six[20] | six[21] << 8, 0xFFFE);
    EXPECT_EQ(six[32] | six[33] << 8, 18) << "block align";
    EXPECT_EQ(U32(six, 40), 0x3Fu) << "channel mask";
    EXPECT_EQ(six[44], 1) << "PCM subformat";
    EXPECT_EQ(U32(six, 64), 54u) << "data size";
    EXPECT_EQ(U32(six, 4), 60u + 54) << "RIFF size";
}

TEST(OutputHeader, AnRf64InputIsReadFromItsDs64Sizes) {
    fixture::TempFolder folder;
    OutputLayout layout;
    layout.sampleRate = 44100;
    std::vector<std::uint8_t> bytes = OutputHeaderBytes(layout, 3, true);
    const std::int16_t samples[] = {1, -2, 300, -400, 5000, -6000};
    const auto* sampleBytes = reinterpret_cast<const std::uint8_t*>(samples);
    // The int16 array is appended as it lies in memory, which is the file's little-endian order on
    // a little-endian machine: 12 bytes for 3 frames.
    bytes.insert(bytes.end(), sampleBytes, sampleBytes + sizeof samples);
    fixture::WriteBytes(folder.Path("in.rf64"), bytes);
    const std::optional<WaveInput> input = OpenWaveFile(folder / "in.rf64");
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->dataOffset, 80u);
    // The 12 bytes come from the ds64 data size, since the data chunk's own field holds
    // 0xFFFFFFFF.
    EXPECT_EQ(input->dataBytes, 12u);

    SilentHost host;
    // With default settings and peaks, the conversion must write the three frames out unchanged.
    ASSERT_NO_THROW(ConvertFile(folder / "in.rf64", folder / "out.wav", {}, {}, host));
    const fixture::WrittenWav out = fixture::ReadWrittenWav(folder.Path("out.wav"));
    EXPECT_EQ(out.frames, (std::vector<fixture::Frame>{{1, -2}, {300, -400}, {5000, -6000}}));
}

}  // namespace

namespace {

// What a WaveWriter puts into a pipe: `written` frames against an expected
// count, exact or estimated.
std::vector<std::uint8_t> StreamedBytes(std::uint64_t expected, bool exact, std::size_t written) {
    // Reading starts only after Finish, so all output must fit the pipe's buffer; the cases here
    // write at most 44 + 600 bytes.
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    BinaryFile pipeEnd = BinaryFile::Adopt(ends[1], "pipe");
    OutputLayout layout;
    layout.sampleRate = 44100;
    {
        // A pipe cannot seek back, so the expected count and the exact flag alone fix the sizes in
        // the header written first. The block ends the writer before the pipe is closed.
        WaveWriter writer(pipeEnd, layout, expected, exact);
        const std::vector<StereoFrame> frames(written, StereoFrame{1000, -1000});
        writer.WriteStereoFrames(frames.data(), frames.size());
        writer.Finish();
    }
    // Closing the write end lets read on the other end reach end of file.
    pipeEnd.Close();
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[4096];
    ssize_t got = 0;
    while ((got = read(ends[0], block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + got);
    close(ends[0]);
    return bytes;
}

}  // namespace

// 100 frames give a stated data size of 100 × 4 = 400. An exact count pads with silence or cuts
// off to reach it, while an estimate writes open-ended sizes and every frame.
TEST(StreamedOutput, SizesGoFirstAndTheFramesMatchThem) {
    struct Case {
        const char* name;
        std::uint64_t expected;
        bool exact;
        std::size_t written;
        std::uint32_t statedData;    // the header's data size
        std::size_t framesStreamed;  // after the header
    };
    const Case cases[] = {
        {"the count as expected", 100, true, 100, 400, 100},
        {"fewer frames came: silence makes them up", 100, true, 60, 400, 100},
        {"more frames came: the stated count is kept", 100, true, 150, 400, 100},
        {"an estimate: open-ended sizes, every frame", 100, false, 150, 0xFFFFFFFF, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = StreamedBytes(c.expected, c.exact, c.written);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(U32(bytes, 40), c.statedData);
        // An exact count gives data + 36 for the RIFF size; an estimate leaves it at 0xFFFFFFFF.
        EXPECT_EQ(U32(bytes, 4), c.exact ? c.statedData + 36 : 0xFFFFFFFF);
        EXPECT_EQ(bytes.size(), 44 + 4 * c.framesStreamed);
        const std::size_t kept = std::min(c.written, c.framesStreamed);
        // The last real frame's left sample, 1000 = 0x03E8, starts with its low byte 0xE8.
        EXPECT_EQ(bytes[44 + 4 * kept - 4], 1000 & 0xFF) << "the last frame written";
        if (kept < c.framesStreamed) {
            // When padding was added, the file ends in a zero byte of silence.
            EXPECT_EQ(bytes.back(), 0) << "silence after it";
        }
    }
}
