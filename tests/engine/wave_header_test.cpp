// Reading input headers in every layout, refusing what is not 16-bit stereo
// PCM, and building and finishing the output header.
#include "io/wave_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "io/binary_file.h"
#include "wav_fixture.h"

using fixture::Frame;
using fixture::Layout;
using fixture::WavFields;

namespace {

using fixture::ErrorOf;

// Reads the next 4 bytes at the file's current position as one stereo frame, left sample first,
// each sample low byte first. For example, the bytes 0x00 0x80 give 0x8000, which the cast to
// int16_t turns into -32768.
Frame ReadFrameAt(BinaryFile& file) {
    std::uint8_t bytes[4];
    file.ReadExactly(bytes, 4);
    return {static_cast<std::int16_t>(bytes[0] | bytes[1] << 8), static_cast<std::int16_t>(bytes[2] | bytes[3] << 8)};
}

TEST(OpenWaveInput, ReadsEveryLayoutWithTheFileAtTheFirstSample) {
    // The frames include both extremes of a 16-bit sample. Three frames of 4 bytes each make the
    // 12-byte data size checked below.
    const std::vector<Frame> frames{{-32768, 32767}, {1, -2}, {300, -400}};
    struct Case {
        const char* name;
        Layout layout;
        std::int32_t sampleRate;
    };
    const Case cases[] = {
        {"canonical 44-byte header", Layout::Canonical, 44100},
        {"18-byte format chunk", Layout::Fmt18, 48000},
        {"LIST chunk before the data", Layout::ListBeforeData, 22050},
        {"odd-sized chunk with its pad byte", Layout::OddChunkBeforeData, 32000},
        {"WAVE_FORMAT_EXTENSIBLE with the PCM subformat", Layout::Extensible, 96000},
    };
    // One folder serves every case; each case writes in.wav again over the previous file.
    fixture::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFields fields;
        fields.layout = c.layout;
        fields.sampleRate = c.sampleRate;
        // Extra bytes after the data must not count.
        const std::string name = fixture::WriteWav(folder, "in.wav", fields, frames, {9, 9, 9, 9, 9, 9, 9, 9});
        auto input = OpenWaveInput(name);
        ASSERT_TRUE(input.has_value());
        EXPECT_EQ(input->header.sampleRate, c.sampleRate);
        EXPECT_EQ(input->header.channels, 2);
        EXPECT_EQ(input->header.bitsPerSample, 16);
        // 3 frames × 2 channels × 2 bytes; the 8 trailing bytes of 9s are not counted in the data
        // size.
        EXPECT_EQ(input->header.dataSize, 12u);
        // The reader must find the samples at the same offset where the fixture placed them for
        // this layout.
        EXPECT_EQ(input->dataOffset, fixture::DataOffset(c.layout));
        EXPECT_EQ(ReadFrameAt(input->file), frames[0]);  // left and right in their own channels
        // The second read must go on directly from the first frame, so the reader leaves the file
        // positioned exactly at the data.
        EXPECT_EQ(ReadFrameAt(input->file), frames[1]);
    }
}

// Expected samples are taken from the file's own bytes at the stated offset, so no sample values
// need to be written into the test. For example, 8820 bytes at 44100 Hz are 2205 frames.
TEST(OpenWaveInput, ReadsFilesWrittenByOtherTools) {
    struct Case {
        const char* file;
        std::int32_t sampleRate;
        std::uint32_t dataSize;
        std::uint64_t dataOffset;
    };
    const Case cases[] = {
        {"sox-tone-44100.wav", 44100, 8820, 44},
        {"ffmpeg-list-chunk-48000.wav", 48000, 9600, 78},
        {"odd-list-chunk-44100.wav", 44100, 8820, 70},
        {"extensible-pcm-44100.wav", 44100, 8820, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = fixture::FixturePath(c.file);
        // The whole file is loaded so the first frame can be decoded straight from its raw bytes.
        const std::vector<std::uint8_t> bytes = fixture::ReadBytes(name);
        auto input = OpenWaveInput(name);
        ASSERT_TRUE(input.has_value());
        EXPECT_EQ(input->header.sampleRate, c.sampleRate);
        EXPECT_EQ(input->header.dataSize, c.dataSize);
        EXPECT_EQ(input->dataOffset, c.dataOffset);
        const Frame first = ReadFrameAt(input->file);
        // The same little-endian decoding as ReadFrameAt, applied to the bytes at dataOffset.
        EXPECT_EQ(first.left, static_cast<std::int16_t>(bytes[c.dataOffset] | bytes[c.dataOffset + 1] << 8));
        EXPECT_EQ(first.right, static_cast<std::int16_t>(bytes[c.dataOffset + 2] | bytes[c.dataOffset + 3] << 8));
    }
}

// The check on bytes 8 to 14 is case-sensitive and exact, while the first four bytes are ignored,
// so "XXXX" and "RIFX" still pass.
TEST(OpenWaveInput, OnlyBytes8To14DecideWhetherItIsAWavFile) {
    fixture::TempFolder folder;
    // The count is taken before any open, to show that every case, whether accepted or refused,
    // releases its descriptor.
    const int descriptorsBefore = fixture::OpenDescriptorCount();
    struct Case {
        const char* name;
        const char* riffId;
        const char* waveFmt;
        bool isWave;
    };
    const Case cases[] = {
        {"the seven letters in small letters", "RIFF", "wavefmt", false},
        {"one letter off", "RIFF", "WAVEfmT", false},
        {"no RIFF at the start", "XXXX", "WAVEfmt", true},
        {"RIFX at the start", "RIFX", "WAVEfmt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFields fields;
        fields.riffId = c.riffId;
        fields.waveFmt = c.waveFmt;
        const std::string name = fixture::WriteWav(folder, "in.wav", fields, {{5, 6}});
        const auto input = OpenWaveInput(name);
        // A refusal shows up as an empty result, not an error. An error thrown here would fail the
        // case.
        EXPECT_EQ(input.has_value(), c.isWave);
    }
    // The count is checked once, after all four cases, so one descriptor left behind by any case
    // shows up here.
    EXPECT_EQ(fixture::OpenDescriptorCount(), descriptorsBefore) << "a refused file stays open";
}

TEST(OpenWaveInput, ShortFilesReadBeyondTheirEnd) {
    fixture::TempFolder folder;
    // The default fields with one frame give a 48-byte canonical file; 43 bytes stops one byte
    // short of its 44-byte header.
    const std::vector<std::uint8_t> canonical = fixture::WavBytes({}, {{1, 2}});
    WavFields fmt18;
    fmt18.layout = Layout::Fmt18;
    // With an 18-byte format chunk the header is 12 + 8 + 18 + 8 = 46 bytes, so 45 bytes is one
    // short.
    const std::vector<std::uint8_t> eighteen = fixture::WavBytes(fmt18, {{1, 2}});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"43 bytes", {canonical.begin(), canonical.begin() + 43}},
        {"45 bytes of an 18-byte format chunk", {eighteen.begin(), eighteen.begin() + 45}},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::WriteBytes(folder.Path("short.wav"), c.bytes);
        // Each truncated header, and the empty file, must end in the read-beyond-end message
        // rather than in a refusal or a partial header.
        EXPECT_EQ(ErrorOf([&] { OpenWaveInput(folder.File("short.wav")); }), messages::kReadBeyondEnd);
    }
}

// The stated data size is taken as it stands, with no clamping to the 4 bytes of samples the file
// really holds.
TEST(OpenWaveInput, DataSizeIsTheStatedOneEvenBeyondTheFile) {
    fixture::TempFolder folder;
    WavFields fields;
    fields.statedDataSize = 0xFFFFFFF0u;  // unsigned: up to 4 GiB
    const auto input = OpenWaveInput(fixture::WriteWav(folder, "in.wav", fields, {{1, 2}}));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->header.dataSize, 0xFFFFFFF0u);
}

// Each case alters only the tag, channel count or bit depth of an otherwise valid file. The
// message must name the cause, so a float file wrapped in WAVE_FORMAT_EXTENSIBLE must still be
// reported as float.
TEST(OpenWaveInput, RefusesAnythingButSixteenBitStereoPcmNamingWhatItIs) {
    fixture::TempFolder folder;
    struct Case {
        const char* name;
        Layout layout;
        std::uint16_t formatTag, channels, bits;
        const char* named;  // a word the message must contain
    };
    const Case cases[] = {
        {"mono", Layout::Canonical, 1, 1, 16, "mono"},
        {"8-bit", Layout::Canonical, 1, 2, 8, "8-bit"},
        {"24-bit", Layout::Canonical, 1, 2, 24, "24-bit"},
        {"32-bit float", Layout::Canonical, 3, 2, 32, "float"},
        {"float through WAVE_FORMAT_EXTENSIBLE", Layout::Extensible, 3, 2, 32, "float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavFields fields;
        fields.layout = c.layout;
        fields.formatTag = c.formatTag;
        fields.channels = c.channels;
        fields.bitsPerSample = c.bits;
        const std::string name = fixture::WriteWav(folder, "in.wav", fields, {{1, 2}, {3, 4}});
        const std::string message = ErrorOf([&] { OpenWaveInput(name); });
        // The full message is printed when the word is missing.
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
}

// Each kind of unusable name maps to its own file-layer message. The empty name inside the folder
// names the folder itself.
TEST(OpenWaveInput, FileLayerErrorsForNamesThatAreNoFile) {
    fixture::TempFolder folder;
    EXPECT_EQ(ErrorOf([&] { OpenWaveInput(folder.File("missing.wav")); }), messages::kFileNotFound);
    EXPECT_EQ(ErrorOf([&] { OpenWaveInput(folder.File("no-folder/in.wav")); }), messages::kInvalidFilename);
    EXPECT_EQ(ErrorOf([&] { OpenWaveInput(folder.File("")); }), messages::kFileAccessDenied)
        << "a folder is no file to read";
    // A Save before any Open hands over an empty name.
    const std::string empty = ErrorOf([&] { OpenWaveInput(""); });
    // The result for an empty name depends on the platform, so any of the two messages, or one
    // starting with "I/O error ", is accepted; rfind at position 0 tests for that prefix.
    EXPECT_TRUE(empty == messages::kFileNotFound || empty == messages::kInvalidFilename ||
                empty.rfind("I/O error ", 0) == 0)
        << empty;
}

// The format fields (fmtSize 18, tag 0xFFFE, byteRate 1, blockAlign 9) are replaced by canonical
// PCM values, while riffSize and dataSize carry over unchanged. 48000 × 4 bytes per frame gives
// 192000.
TEST(MakeOutputHeader, StatesTheOutputRateAndCarriesTheInputsSizes) {
    WaveHeader input;
    input.riffSize = 123456;
    input.fmtSize = 18;
    input.formatTag = 0xFFFE;
    input.sampleRate = 44100;
    input.byteRate = 1;
    input.blockAlign = 9;
    input.dataSize = 123400;
    const WaveHeader out = MakeOutputHeader(input, 48000);
    // The fixed tags must sit at the canonical offsets 0, 8 and 36 of the 44 encoded bytes.
    const auto bytes = EncodeWaveHeader(out);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(out.fmtSize, 16u);
    EXPECT_EQ(out.formatTag, 1);
    // The input never set channels or bits, and the next test shows both are copied from the
    // input, so 2 and 16 are WaveHeader's defaults.
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 48000);
    EXPECT_EQ(out.byteRate, 192000u);
    EXPECT_EQ(out.blockAlign, 4);
    EXPECT_EQ(out.bitsPerSample, 16);
    EXPECT_EQ(out.riffSize, 123456u);
    EXPECT_EQ(out.dataSize, 123400u);
}

// Byte rate is rate × channels × bits in 32-bit arithmetic, shifted right by 3; block align is
// channels × bits shifted right by 3, keeping its low 16 bits. For example, 44100 × 6 × 24 =
// 6350400, which becomes 793800, and 6 × 24 = 144 becomes 18.
TEST(MakeOutputHeader, ByteRateAndBlockAlignWrapInThirtyTwoBits) {
    struct Case {
        const char* name;
        std::uint16_t channels, bits;
        std::int32_t rate;
        std::uint32_t byteRate;
        std::uint16_t blockAlign;
    };
    const Case cases[] = {
        {"mono 8-bit", 1, 8, 48000, 48000, 1},
        {"6 channels 24-bit", 6, 24, 44100, 793800, 18},
        // 0xFFFFFFFF * 32 wraps to 0xFFFFFFE0; shifted right by 3 bits.
        {"a rate of -1", 2, 16, -1, 0x1FFFFFFC, 4},
        // 65535 * 65535 = 0xFFFE0001, shifted: 0x1FFFC000, low 16 bits 0xC000.
        {"a block align beyond 16 bits", 65535, 65535, 1, 0x1FFFC000, 0xC000},
        {"a rate of 0", 2, 16, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveHeader input;
        input.channels = c.channels;
        input.bitsPerSample = c.bits;
        // Only channels and bits are set; every other input field keeps its default.
        const WaveHeader out = MakeOutputHeader(input, c.rate);
        EXPECT_EQ(out.byteRate, c.byteRate);
        EXPECT_EQ(out.blockAlign, c.blockAlign);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.bitsPerSample, c.bits);
    }
}

// Fields go in canonical order, each low byte first: riffSize 0x01020304 becomes 4,3,2,1 and 48000
// becomes 0x80,0xBB,0,0. The fmt size 16, tag 1, channels 2, block align 4 and bits 16 are the
// defaults.
TEST(EncodeWaveHeader, IsLittleEndianFieldByField) {
    WaveHeader header;
    header.riffSize = 0x01020304;
    header.sampleRate = 48000;  // 0xBB80
    header.byteRate = 192000;   // 0x2EE00
    header.dataSize = 0xA0B0C0D0;
    const auto bytes = EncodeWaveHeader(header);
    const std::uint8_t expected[44] = {'R',  'I', 'F', 'F', 4,  3, 2,   1,   'W', 'A',  'V',  'E',  'f',  'm',  't',
                                       ' ',  16,  0,   0,   0,  1, 0,   2,   0,   0x80, 0xBB, 0,    0,    0x00, 0xEE,
                                       0x02, 0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 44), 0);
    // Decoding the same 44 bytes must give back the values that were encoded.
    const WaveHeader back = DecodeWaveHeader(bytes.data());
    EXPECT_EQ(back.riffSize, header.riffSize);
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.dataSize, 0xA0B0C0D0u);
}

}  // namespace
