// Defaults that work and refusals that say what would: the bitrate of
// MP2 and MP3 at low rates, the options an encoder's refusal suggests, and
// the loudness report's figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "cli_support.h"
#include "decoded_audio.h"

namespace {

// Full path of the real besweet.exe in the program folder; the test that needs the real encoder
// skips when it is absent.
std::string RealTranscoder() {
    return std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe";
}

// With no -b, MPEG output takes 224 kbps when the output rate allows it, and otherwise the nearest
// allowed bitrate, announced by a one-line note on stderr; a -b that is given is kept and brings
// no note.
TEST(CliDefaults, WithoutABitrateMpegTakesTheNearestTo224AtItsRate) {
    if (!Exists(RealTranscoder())) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    // One second of tone at 22050 Hz and one second at 44100 Hz; Tone's first argument is the
    // frame count.
    WriteWave(folder / "speech.wav", 22050, Tone(22050, 8000, 8000));
    WriteWave(folder / "music.wav", 44100, Tone(44100, 8000, 8000));
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        std::vector<std::string> options;
        int bitrate;
        const char* note;  // on stderr
    };
    // The third case feeds 44100 Hz input but asks for 22050 Hz output with -s, and still gets
    // 160, so the rate that decides is the output's.
    const Case cases[] = {
        {"MP3 at 22050 Hz",
         "speech.wav",
         "speech.mp3",
         {},
         160,
         "sondrel-convert: bitrate 160 kbps, the nearest to 224 that MP3 takes at 22050 Hz (-b chooses another)\n"},
        {"MP2 at 22050 Hz",
         "speech.wav",
         "speech.mp2",
         {},
         160,
         "sondrel-convert: bitrate 160 kbps, the nearest to 224 that MP2 takes at 22050 Hz (-b chooses another)\n"},
        {"the output rate counts, not the input's",
         "music.wav",
         "low.mp3",
         {"-s", "22050"},
         160,
         "sondrel-convert: bitrate 160 kbps, the nearest to 224 that MP3 takes at 22050 Hz (-b chooses another)\n"},
        {"MP3 at 44100 Hz takes 224 itself", "music.wav", "music.mp3", {}, 224, ""},
        {"a bitrate given is kept", "speech.wav", "given.mp3", {"-b", "64"}, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The options follow the two file names, so each case's list is appended after them.
        std::vector<std::string> arguments = {folder / c.input, folder / c.output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.note);
        // The decoded bitrates must be exactly the expected one, with no other present.
        EXPECT_EQ(DecodeMpegAudio(folder.Path(c.output)).bitratesKbps, std::set<int>{c.bitrate});
    }
}

// A refusal exits with 1, ends stderr with options that would work, and creates no output file.
TEST(CliDefaults, RefusalsSuggestTheOptionsThatWouldDo) {
    TempFolder folder;
    WriteWave(folder / "speech.wav", 22050, Tone(1000, 8000, 8000));
    struct Case {
        const char* name;
        const char* output;
        std::vector<std::string> options;
        const char* suggestion;
    };
    // In the last case 150 lies between the allowed 144 and 160, 6 from the first and 10 from the
    // second, so 144 is suggested.
    const Case cases[] = {
        {"AC3 refuses 22050 Hz", "out.ac3", {}, "Try -s 32000\n"},
        {"AC3 at 8000 Hz and 700 kbps", "out.ac3", {"-s", "8000", "-b", "700"}, "Try -s 32000 -b 640\n"},
        {"a bitrate MP3 does not take at 22050 Hz", "out.mp3", {"-b", "224"}, "Try -b 160\n"},
        {"between two allowed bitrates: the nearer", "out.mp3", {"-b", "150"}, "Try -b 144\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {folder / "speech.wav", folder / c.output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 1);
        const std::string& err = run.err;
        // Guards the tail comparison below: with stderr shorter than the suggestion, the unsigned
        // start passed to substr would wrap.
        ASSERT_GE(err.size(), std::string(c.suggestion).size()) << err;
        // Only the end of stderr is compared, so the wording of the refusal before the suggestion
        // may change freely.
        EXPECT_EQ(err.substr(err.size() - std::string(c.suggestion).size()), c.suggestion) << err;
        EXPECT_FALSE(Exists(folder / c.output));
    }
}

TEST(CliDefaults, TheLoudnessReportNamesItsFigure) {
    TempFolder folder;
    WriteWave(folder / "tone.wav", 48000, Noise(5 * 48000, 3000));
    const RunResult run = Convert({"-q", "-L", "-23", "-f", "25:23.976", folder / "tone.wav", folder / "out.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::smatch figures;
    // regex_match has to cover all of stdout, so the report must be the only output, on a single
    // line.
    ASSERT_TRUE(std::regex_match(run.out, figures,
                                 std::regex(R"(Loudness -23\.0 LUFS \(before the gain (-\d+\.\d) LUFS\): )"
                                            R"(gain ([+-]\d+\.\d) dB\n)")))
        << run.out;
    // The figure is what the gain was applied to: with the gain, the target.
    EXPECT_NEAR(std::stod(figures[1]) + std::stod(figures[2]), -23.0, 0.11);
}

}  // namespace
