// sondrel-convert carrying what describes a recording into a WAV output:
// a WAV input's bext (its time reference moved to the output's timeline),
// LIST/INFO and iXML chunks, a film track's title and language; all after
// the samples, which stay at byte 44. --no-metadata drops them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "cli_support.h"
#include "ffmpeg_tool.h"

namespace {

// Little-endian, as RIFF stores it: 48000 = 0x0000BB80 becomes the bytes 80 BB 00 00.
std::string U32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Reads eight little-endian bytes from `at` onward, starting at the highest byte so that each
// shift moves the earlier bytes up. There is no bounds check, so the caller must leave eight bytes
// after `at`.
std::uint64_t GetU64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The size field counts the body without its pad byte. For example, "Take 3" plus its NUL is 7
// bytes, so the size is 7, one zero byte is added, and the chunk is 8 + 7 + 1 = 16 bytes.
std::string Chunk(const std::string& id, const std::string& body) {
    return id + U32(static_cast<std::uint32_t>(body.size())) + body +
           (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// A bext chunk whose time reference is `reference`.
std::string Bext(std::uint64_t reference) {
    // All fields except the first and the time reference stay zero. The reference's low 32 bits go
    // at byte 338 and its high 32 bits at 342, and the comparison below uses only the first 338
    // bytes of Bext(0).
    std::string body(602, '\0');
    body.replace(0, 12, "Scene 12/3 A");
    body.replace(338, 4, U32(static_cast<std::uint32_t>(reference)));
    body.replace(342, 4, U32(static_cast<std::uint32_t>(reference >> 32)));
    return body;
}

struct ChunkSeen {
    std::string id;
    std::string body;
    // The defaulted equality lets whole vectors of chunks be compared in a single EXPECT_EQ.
    bool operator==(const ChunkSeen&) const = default;
};

// The chunks after the samples of a WAV output whose header is the
// canonical one; fails the test when they do not fill the file exactly.
std::vector<ChunkSeen> ChunksAfterSamples(const std::string& fileName) {
    const std::string bytes = ReadFile(fileName);
    std::vector<ChunkSeen> chunks;
    // "data" at byte 36 means the data chunk directly follows a 16-byte fmt chunk, which is the
    // 44-byte layout this walk assumes.
    if (bytes.size() < 44 || bytes.compare(36, 4, "data") != 0) {
        ADD_FAILURE() << fileName << " has no canonical header";
        return chunks;
    }
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return value;
    };
    // The RIFF size at byte 4 must count every byte after its own 8-byte header.
    EXPECT_EQ(u32(4), bytes.size() - 8) << "RIFF size";
    // The data size is at byte 40. The walk skips the samples and also a pad byte when that size
    // is odd.
    std::size_t at = 44 + u32(40);
    at += at % 2;
    // A chunk whose size overruns the file is cut short by substr, but `at` then passes the end
    // and the check below fails.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = u32(at + 4);
        chunks.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
        at += 8 + size + size % 2;
    }
    // Landing exactly on the end shows there are no stray trailing bytes and no truncated last
    // chunk.
    EXPECT_EQ(at, bytes.size()) << "the chunks end with the file";
    return chunks;
}

TEST(CliMetadata, CarriesTheChunksOfAWavInputAfterTheSamples) {
    TempFolder folder;
    std::string samples;
    // Each frame becomes one 32-bit word: the left 16-bit sample in the low half and the right in
    // the high half, written little-endian.
    for (const Frame& frame : Tone(4800, 12000, -9000)) {
        samples += U32(static_cast<std::uint16_t>(frame.left) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(frame.right)) << 16);
    }
    // One hour at 48 kHz is 172,800,000 frames. This fits in 32 bits, so the high word of the
    // reference is zero.
    const std::uint64_t oneHour = 3600ull * 48000;
    const std::string info =
        "INFO" + Chunk("INAM", std::string("Take 3") + '\0') + Chunk("ISFT", std::string("rec") + '\0');
    const std::string ixml = "<?xml version=\"1.0\"?><BWFXML><SCENE>12</SCENE></BWFXML>";
    // The fmt body is PCM with 2 channels at 48000 Hz, a byte rate of 48000 × 4 = 192000, a 4-byte
    // block and 16 bits. The bext and LIST chunks come before the samples; iXML and cue come after
    // them. The expected output keeps bext, LIST and iXML but not the cue chunk.
    const std::string body = "WAVE" + Chunk("fmt ", U32(0x00020001) + U32(48000) + U32(192000) + U32(0x00100004)) +
                             Chunk("bext", Bext(oneHour)) + Chunk("LIST", info) + Chunk("data", samples) +
                             Chunk("iXML", ixml) + Chunk("cue ", U32(0));
    WriteFile(folder / "in.wav", "RIFF" + U32(static_cast<std::uint32_t>(body.size())) + body);

    struct Case {
        const char* name;
        std::vector<std::string> options;
        double step;  // input frames per output frame
    };
    const Case cases[] = {
        {"unchanged", {}, 1.0},
        {"speed and rate", {"-f", "25:23.976", "-s", "44100"}, 48000.0 / 44100.0 * 23.976 / 25.0},
        {"24-bit, band-limited", {"--bits", "24", "-H", "-s", "96000"}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {folder / "in.wav", folder / "out.wav"});
        const RunResult run = Convert(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The same options with --no-metadata give the bare samples that out.wav is compared with.
        std::vector<std::string> without = c.options;
        without.insert(without.end(), {"--no-metadata", folder / "in.wav", folder / "bare.wav"});
        ASSERT_EQ(Convert(without).exitCode, 0);

        const std::vector<ChunkSeen> chunks = ChunksAfterSamples(folder / "out.wav");
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].id, "bext");
        // Every bext field before the time reference, including the scene text, is copied
        // unchanged.
        EXPECT_EQ(chunks[0].body.substr(0, 338), Bext(0).substr(0, 338));
        // The reference is rescaled to the output's timeline and rounded to the nearest frame.
        EXPECT_EQ(GetU64(chunks[0].body, 338), std::llround(static_cast<double>(oneHour) / c.step));
        EXPECT_EQ(chunks[1], (ChunkSeen{"LIST", info}));
        EXPECT_EQ(chunks[2], (ChunkSeen{"iXML", ixml}));
        // The samples are those of an output without them, at byte 44.
        const std::string bare = ReadFile(folder / "bare.wav");
        EXPECT_TRUE(ChunksAfterSamples(folder / "bare.wav").empty());
        // bare.wav has no chunks, so its bytes from 44 on are just its samples. out.wav must hold
        // the same bytes at the same place.
        EXPECT_EQ(ReadFile(folder / "out.wav").substr(44, bare.size() - 44), bare.substr(44));
    }
}

TEST(CliMetadata, NamesAFilmTracksTitleAndLanguage) {
    TempFolder folder;
    // Two 0.2 s PCM tracks are stored in one file. The second track gets a German language tag and
    // the title "Kommentar"; the first gets only an English language tag.
    Ffmpeg(
        "-f lavfi -i sine=f=440:d=0.2:r=48000 -f lavfi -i sine=f=550:d=0.2:r=48000 -map 0:a -map 1:a "
        "-c:a pcm_s16le -metadata:s:a:1 language=ger -metadata:s:a:1 title=Kommentar -metadata:s:a:0 "
        "language=eng " +
        (folder / "film.mkv"));
    struct Case {
        std::vector<std::string> options;
        std::vector<ChunkSeen> expected;
    };
    // "-t 2" picks the second track, which is stream a:1. Without -t the first track is used, and
    // with no title it yields only ILNG. With --no-metadata nothing follows the samples.
    const Case cases[] = {
        {{"-t", "2"},
         {{"LIST",
           "INFO" + Chunk("INAM", std::string("Kommentar") + '\0') + Chunk("ILNG", std::string("ger") + '\0')}}},
        {{}, {{"LIST", "INFO" + Chunk("ILNG", std::string("eng") + '\0')}}},
        {{"-t", "2", "--no-metadata"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {folder / "film.mkv", folder / "out.wav"});
        const RunResult run = Convert(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ChunksAfterSamples(folder / "out.wav"), c.expected);
    }
}

// MP3 output names the film track in its ID3 tag: the transcoder is told
// its title and language; --no-metadata, and other encoders, leave them out.
TEST(CliMetadata, HandsAFilmTracksTitleAndLanguageToTheMp3Encoder) {
    TempFolder folder;
    WriteFakeTranscoder(folder, std::string(kRecordArguments) + "printf encoded > \"$output\"\n");
    const std::string converter = CopyConverterInto(folder);
    Ffmpeg(
        "-f lavfi -i sine=f=440:d=0.2:r=48000 -c:a pcm_s16le -metadata:s:a:0 language=ger -metadata:s:a:0 "
        "title=Kommentar " +
        (folder / "film.mkv"));
    struct Case {
        std::vector<std::string> options;
        const char* output;
        std::vector<std::string> encoder;
    };
    const Case cases[] = {
        {{}, "out.mp3", {"-lame(", "-m", "s", "-p", "-b", "224", "-title", "Kommentar", "-language", "ger", ")"}},
        {{"--no-metadata"}, "out.mp3", {"-lame(", "-m", "s", "-p", "-b", "224", ")"}},
        {{}, "out.ac3", {"-ac3enc(", "-b", "224", ")"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"film.mkv", c.output});
        // The copied converter runs with the folder as its working directory, so the relative
        // names film.mkv and the output resolve there.
        const RunResult run = RunProgram(converter, arguments, folder.Path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The recorded words are a core group naming the temporary input and the final output,
        // followed by the encoder's group.
        std::vector<std::string> expected{"-core(", "-input", "Brolix.Tmp", "-output", c.output, ")"};
        expected.insert(expected.end(), c.encoder.begin(), c.encoder.end());
        EXPECT_EQ(RecordedArguments(folder), expected);
    }
}

}  // namespace
