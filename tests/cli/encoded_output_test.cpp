// sondrel-convert writing MP2, MP3 and AC3: through a fake besweet.exe that
// records what it was given, and through the real one when it is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <mpg123.h>

#include "cli_support.h"

namespace {

using Arguments = std::vector<std::string>;

// Records its arguments, keeps a copy of the WAV file it was handed, and
// writes the file that follows "-output".
const std::string kRecordingTranscoder = std::string(kRecordArguments) +
                                         "cp \"$input\" \"$here/seen.wav\" || exit 5\n"
                                         "printf encoded > \"$output\"\n";

// Takes the first list by value and appends the second, giving a new argument list and leaving the
// caller's lists unchanged.
Arguments Joined(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs the converter against a fake besweet.exe that records its command line, then checks the
// argument groups, the WAV file the transcoder read, the output it wrote and what became of
// Brolix.Tmp.
TEST(CliEncodedOutput, HandsTheTranscoderItsArguments) {
    struct Case {
        const char* name;
        std::string output;
        Arguments options;
        bool passThrough;
        Arguments encoder;
        std::int32_t rate;  // of the WAV file the transcoder saw
    };
    // The cases show that MP3 below 128 kbps gets joint stereo (-m j) and the others -m s, that
    // the extension matches in any letter case, that a leading blank in the bitrate is dropped
    // while $E0 is handed over as typed, and that -b 320 alone hands over the input itself.
    const Case cases[] = {
        {"MP3 below 128: joint stereo",
         "out.mp3",
         {"-a", "100", "-b", "112"},
         false,
         {"-lame(", "-m", "j", "-p", "-b", "112", ")"},
         44100},
        {"AC3 at the default bitrate", "out.AC3", {"-s", "48000"}, false, {"-ac3enc(", "-b", "224", ")"}, 48000},
        {"MP2 with a leading blank in the bitrate",
         "out.Mp2",
         {"-f", "25:25", "--bitrate", " 128"},
         false,
         {"-2lame(", "-m", "s", "-e", "-b", "128", ")"},
         44100},
        {"blanks and quotes in the name",
         "my \"best\" song's $1.mp3",
         {"-n", "90"},
         false,
         {"-lame(", "-m", "s", "-p", "-b", "224", ")"},
         44100},
        {"no change: the input itself",
         "out.mp3",
         {"-b", "320"},
         true,
         {"-lame(", "-m", "s", "-p", "-b", "320", ")"},
         44100},
        {"a delay: converted, not passed through",
         "out.mp3",
         {"--delay", "-5"},
         false,
         {"-lame(", "-m", "s", "-p", "-b", "224", ")"},
         44100},
        {"hexadecimal bitrate handed over as typed",
         "out.mp3",
         {"-a", "90", "-b", "$E0"},
         false,
         {"-lame(", "-m", "s", "-p", "-b", "$E0", ")"},
         44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no recorded arguments, seen.wav or Brolix.Tmp carry
        // over from the case before.
        TempFolder folder;
        WriteFakeTranscoder(folder, kRecordingTranscoder);
        // The converter runs from a copy beside the fake; the missing-transcoder case shows it
        // looking for besweet.exe in that folder.
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 44100, Tone(1000, 5000, 5000));
        // Kept so the test can show below that the input file is left unaltered.
        const std::string input = ReadFile(folder / "in.wav");
        // A Brolix.Tmp already there is overwritten, then deleted.
        WriteFile(folder / "Brolix.Tmp", "left over");

        const RunResult run = RunProgram(converter, Joined({folder / "in.wav", folder / c.output}, c.options));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // In pass-through the transcoder reads in.wav itself; in every other case it reads the WAV
        // file the converter wrote to Brolix.Tmp.
        const std::string wav = c.passThrough ? folder / "in.wav" : folder / "Brolix.Tmp";
        // The core group names the input and the output, and the encoder group follows it.
        EXPECT_EQ(RecordedArguments(folder),
                  Joined({"-core(", "-input", wav, "-output", folder / c.output, ")"}, c.encoder));
        EXPECT_EQ(ReadFile(folder / c.output), "encoded");
        // The AC3 case resamples to 48000 with -s; every other case stays at the input's 44100.
        EXPECT_EQ(ReadWave(folder / "seen.wav").sampleRate, c.rate);
        EXPECT_EQ(ReadFile(folder / "in.wav"), input);
        // The leftover Brolix.Tmp survives only in pass-through, where the converter never wrote
        // to it.
        EXPECT_EQ(Exists(folder / "Brolix.Tmp"), c.passThrough) << "deleted only when the engine wrote it";
    }
}

// Run with the folder as working directory, the names given stay relative on the transcoder's
// command line, Brolix.Tmp included.
TEST(CliEncodedOutput, RelativeNamesStayRelative) {
    TempFolder folder;
    WriteFakeTranscoder(folder, kRecordingTranscoder);
    const std::string converter = CopyConverterInto(folder);
    WriteWave(folder / "in.wav", 44100, Tone(1000, 5000, 5000));
    const RunResult run = RunProgram(converter, {"in.wav", "out.mp3", "-a", "50"}, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RecordedArguments(folder), (Arguments{"-core(", "-input", "Brolix.Tmp", "-output", "out.mp3", ")",
                                                    "-lame(", "-m", "s", "-p", "-b", "224", ")"}));
    // All 1000 frames written arrive in the WAV file the transcoder saw.
    EXPECT_EQ(ReadWave(folder / "seen.wav").frames.size(), 1000u);
    EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
}

TEST(CliEncodedOutput, TranscoderFailures) {
    struct Case {
        const char* name;
        const char* body;     // nullptr: no transcoder at all
        std::string message;  // after "sondrel-convert: "; "FOLDER" stands for the folder
    };
    // On failure the transcoder's earlier stderr lines are relayed as they are and its last line
    // ends the converter's message; a crash is reported by signal number and name, and an empty
    // output or a missing program by the path concerned.
    const Case cases[] = {
        {"exit status 3", "echo 'warning: odd rate' >&2\necho 'cannot encode' >&2\nexit 3\n",
         "warning: odd rate\nsondrel-convert: The transcoder failed (exit status 3): cannot encode\n"},
        {"crash", "kill -SEGV $$\n", "sondrel-convert: The transcoder crashed (signal 11, Segmentation fault)\n"},
        {"writes nothing", "exit 0\n", "sondrel-convert: The transcoder wrote nothing to FOLDERout.mp3\n"},
        {"missing", nullptr,
         "sondrel-convert: The transcoder could not be started: FOLDERbesweet.exe: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.body != nullptr) WriteFakeTranscoder(folder, c.body);
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 44100, Tone(1000, 5000, 5000));
        const RunResult run = RunProgram(converter, {folder / "in.wav", folder / "out.mp3", "-a", "90"});
        EXPECT_EQ(run.exitCode, 1);
        std::string expected = c.message;
        // Each pass searches again from the start and replaces one FOLDER with the folder's path,
        // until none is left.
        for (std::size_t at; (at = expected.find("FOLDER")) != std::string::npos;) {
            expected.replace(at, 6, folder.Path());
        }
        EXPECT_EQ(run.err, expected);
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp")) << "the temporary file is deleted all the same";
    }
}

// --- The real transcoder -------------------------------------------------

std::string RealTranscoder() {
    return std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe";
}

// What DecodeMpeg found: sample rate and channel count from the stream's format, frames per
// channel, and the largest absolute 16-bit sample.
struct Decoded {
    long rate = 0;
    int channels = 0;
    std::size_t frames = 0;
    int peak = 0;
};

// Decodes a whole MPEG audio file with mpg123; a failure is added to the test, and the fields
// filled so far are returned, zero where nothing was read.
Decoded DecodeMpeg(const std::string& fileName) {
    Decoded decoded;
    mpg123_init();
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) {
        ADD_FAILURE() << "mpg123_new failed";
        return decoded;
    }
    // Clears every accepted format and then allows only signed 16-bit at the listed rates, so each
    // output sample is two bytes and the buffer can be read as int16_t.
    mpg123_format_none(handle);
    for (long rate : {32000L, 44100L, 48000L, 16000L, 22050L, 24000L}) {
        mpg123_format(handle, rate, MPG123_STEREO | MPG123_MONO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open(handle, fileName.c_str()) != MPG123_OK) {
        ADD_FAILURE() << "cannot open " << fileName << ": " << mpg123_strerror(handle);
        mpg123_delete(handle);
        return decoded;
    }
    int encoding = 0;
    // Read once after opening; the channel count found here divides the sample total at the end.
    mpg123_getformat(handle, &decoded.rate, &decoded.channels, &encoding);
    std::vector<unsigned char> buffer(65536);
    std::size_t samples = 0;
    for (;;) {
        std::size_t done = 0;
        // done counts bytes; they are tallied before the result is examined, so bytes returned by
        // the final read count as well.
        const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        const auto* values = reinterpret_cast<const std::int16_t*>(buffer.data());
        for (std::size_t i = 0; i < done / 2; ++i) decoded.peak = std::max(decoded.peak, std::abs(int{values[i]}));
        samples += done / 2;
        if (result == MPG123_DONE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            ADD_FAILURE() << "decoding failed: " << mpg123_strerror(handle);
            break;
        }
    }
    // With no channel count from the format, frames stays zero.
    if (decoded.channels > 0) decoded.frames = samples / static_cast<std::size_t>(decoded.channels);
    mpg123_close(handle);
    mpg123_delete(handle);
    return decoded;
}

std::size_t ExpectedFrames(std::size_t inputFrames, double step) {
    const double n = static_cast<double>(inputFrames);
    const std::size_t made = static_cast<std::size_t>(std::floor((n - 1.0) / step)) + 1;
    return made + ((static_cast<double>(made) * step + 1.0 - n) / step < 0.5 ? 1 : 0);
}

// Encodes two seconds of a 440 Hz tone with the real transcoder and decodes it again to check
// rate, channels, length and that the tone is still loud.
TEST(CliRealTranscoder, MpegOutputDecodesToTheRightLength) {
    if (!Exists(RealTranscoder())) GTEST_SKIP() << "besweet.exe is not built yet";
    struct Case {
        const char* name;
        const char* output;
        Arguments options;
        long rate;
        double step;
        double tolerance;  // frames: MP3 carries its exact length, MP2 ends on a whole frame
    };
    // 1152 frames, one MPEG Layer II frame, allows for MP2 padding its end to a whole frame; MP3
    // must match exactly.
    const Case cases[] = {
        {"MP3, normalise and frame rate",
         "out.mp3",
         {"--normalise", "90", "--fps", "25:23.976"},
         44100,
         23.976 / 25.0,
         0.0},
        {"MP3 passing the input through", "out.mp3", {"-b", "128"}, 44100, 1.0, 0.0},
        {"MP2 at 48 kHz", "out.mp2", {"-s", "48000", "-b", "192"}, 48000, 44100.0 / 48000.0, 1152.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        constexpr std::size_t kInputFrames = 88200;  // two seconds
        WriteWave(folder / "in.wav", 44100, Tone(kInputFrames, 16000, 16000, 440.0 / 44100.0));
        const RunResult run = Convert(Joined({folder / "in.wav", folder / c.output}, c.options));
        // ASSERT_EQ returns from the whole test, so a failed conversion also skips the remaining
        // cases.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
        const Decoded decoded = DecodeMpeg(folder / c.output);
        EXPECT_EQ(decoded.rate, c.rate);
        EXPECT_EQ(decoded.channels, 2);
        const double expected = static_cast<double>(ExpectedFrames(kInputFrames, c.step));
        EXPECT_NEAR(static_cast<double>(decoded.frames), expected, c.tolerance);
        // Above 10000, against the tone's 16000: the signal came through rather than silence.
        EXPECT_GT(decoded.peak, 10000);
    }
}

// 0x0B followed by 0x77 is the AC3 sync word, so the file begins with a frame.
TEST(CliRealTranscoder, Ac3OutputStartsWithASyncFrame) {
    if (!Exists(RealTranscoder())) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    WriteWave(folder / "in.wav", 48000, Tone(48000, 16000, 16000, 1000.0 / 48000.0));
    const RunResult run = Convert({folder / "in.wav", folder / "out.ac3", "-a", "50", "-b", "192"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = ReadFile(folder / "out.ac3");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x0B);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x77);
    EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
}

// $E0 is hexadecimal for 224, so both runs must write byte-identical MP3 files.
TEST(CliRealTranscoder, HexadecimalBitrateReadAsTheWindowReadsIt) {
    if (!Exists(RealTranscoder())) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(44100, 16000, 16000));
    const RunResult hexadecimal = Convert({folder / "in.wav", folder / "hex.mp3", "-a", "90", "-b", "$E0"});
    ASSERT_EQ(hexadecimal.exitCode, 0) << hexadecimal.err;
    const RunResult decimal = Convert({folder / "in.wav", folder / "dec.mp3", "-a", "90", "-b", "224"});
    ASSERT_EQ(decimal.exitCode, 0) << decimal.err;
    EXPECT_EQ(ReadFile(folder / "hex.mp3"), ReadFile(folder / "dec.mp3"));
}

// On a terminal the converter draws one progress bar of its own, named after the output, and hides
// the transcoder's progress lines and the temporary file's name; with --verbose the transcoder's
// other lines appear, but the per cents stay the bar's.
TEST(CliRealTranscoder, OneProgressBarNamedAfterTheOutput) {
    if (!Exists(RealTranscoder())) GTEST_SKIP() << "besweet.exe is not built yet";
    TempFolder folder;
    WriteWave(folder / "in.wav", 44100, Tone(5 * 44100, 3000, 3000));
    const RunResult shown = RunOnTerminal(ConverterPath(), {folder / "in.wav", folder / "out.mp3", "-n", "90"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // The bar starts with a carriage return, so it is redrawn in place rather than printed line
    // after line.
    const std::string bar = "\rencoding " + folder / "out.mp3" + " [";
    EXPECT_NE(shown.err.find(bar), std::string::npos) << shown.err;
    // Forty hash marks and 100% make the full bar.
    EXPECT_NE(shown.err.find("########################################] 100%"), std::string::npos) << shown.err;
    // Not the transcoder's own lines, nor the temporary file's name.
    for (const char* hidden : {"Progress:", "Encoding '", "Brolix", "Done."}) {
        EXPECT_EQ(shown.err.find(hidden), std::string::npos) << hidden << " in " << shown.err;
    }
    // Far fewer lines than one a per cent.
    EXPECT_LT(std::count(shown.err.begin(), shown.err.end(), '\n'), 6) << shown.err;

    const RunResult verbose =
        RunOnTerminal(ConverterPath(), {folder / "in.wav", folder / "verbose.mp3", "-n", "90", "--verbose"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("Encoding '"), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.find("Progress:"), std::string::npos) << "the per cents are the bar's";
}

}  // namespace
