// besweet.exe as a process: real WAV files in, decoded results checked.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include "transcoder_test_support.h"

namespace {

namespace fs = std::filesystem;

enum class Codec { Mpeg, Ac3 };

struct EncodeCase {
    std::string name;
    std::vector<std::string> encoderArguments;
    int sampleRate;
    Codec codec;
    int frameSamples;   // samples a channel in one coded frame
    int mpegVersion;    // mpg123's count: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5 (MPEG only)
    int layer;          // MPEG only
    int mode;           // mpg123's mode enum (MPEG only)
    bool crcProtected;  // MPEG only
    int bitrateKbps;
};

const std::vector<EncodeCase> kEncodeCases = {
    {"mp3_joint_crc_128_at_44100", {"-lame(", "-m", "j", "-p", "-b", "128", ")"}, 44100, Codec::Mpeg, 1152,
     MPG123_1_0, 3, MPG123_M_JOINT, true, 128},
    {"mp3_stereo_256_at_48000", {"-lame(", "-m", "s", "-b", "256", ")"}, 48000, Codec::Mpeg, 1152, MPG123_1_0, 3,
     MPG123_M_STEREO, false, 256},
    {"mp3_mpeg2_joint_64_at_22050", {"-lame(", "-m", "j", "-p", "-b", "64", ")"}, 22050, Codec::Mpeg, 576,
     MPG123_2_0, 3, MPG123_M_JOINT, true, 64},
    {"mp3_mpeg25_stereo_32_at_11025", {"-lame(", "-m", "s", "-b", "32", ")"}, 11025, Codec::Mpeg, 576,
     MPG123_2_5, 3, MPG123_M_STEREO, false, 32},
    {"mp2_joint_crc_112_at_48000", {"-2lame(", "-m", "j", "-e", "-b", "112", ")"}, 48000, Codec::Mpeg, 1152,
     MPG123_1_0, 2, MPG123_M_JOINT, true, 112},
    {"mp2_stereo_crc_384_at_32000", {"-2lame(", "-m", "s", "-e", "-b", "384", ")"}, 32000, Codec::Mpeg, 1152,
     MPG123_1_0, 2, MPG123_M_STEREO, true, 384},
    {"mp2_mpeg2_stereo_160_at_24000", {"-2lame(", "-m", "s", "-b", "160", ")"}, 24000, Codec::Mpeg, 1152,
     MPG123_2_0, 2, MPG123_M_STEREO, false, 160},
    {"ac3_448_at_48000", {"-ac3enc(", "-b", "448", ")"}, 48000, Codec::Ac3, 1536, 0, 0, 0, false, 448},
    {"ac3_192_at_44100", {"-ac3enc(", "-b", "192", ")"}, 44100, Codec::Ac3, 1536, 0, 0, 0, false, 192},
    {"ac3_96_at_32000", {"-ac3enc(", "-b", "96", ")"}, 32000, Codec::Ac3, 1536, 0, 0, 0, false, 96},
};

std::vector<std::string> CommandLine(const fs::path& input, const fs::path& output,
                                     const std::vector<std::string>& encoderArguments) {
    std::vector<std::string> arguments = {"-core(", "-input", input.string(), "-output", output.string(), ")"};
    arguments.insert(arguments.end(), encoderArguments.begin(), encoderArguments.end());
    return arguments;
}

TEST(TranscoderRun, EncodesTonesInEveryFormat) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch;
        // Names with blanks, quotes and brackets reach the program whole.
        const fs::path folder = scratch.Path("my \"music\" it's (here)");
        fs::create_directory(folder);
        const fs::path input = folder / "in put.wav";
        const fs::path output = folder / "out \"1\" ) -b 999.enc";
        ToneSpec tone;
        tone.sampleRate = c.sampleRate;
        tone.leftHz = c.sampleRate >= 32000 ? 1000.0 : 500.0;
        tone.rightHz = tone.leftHz * 1.5;
        const std::int64_t inputFrames = WriteToneWav(input, tone);

        const ProcessResult run = RunTranscoder(CommandLine(input, output, c.encoderArguments));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_NE(run.standardOutput.find("Progress: 100%"), std::string::npos) << run.standardOutput;
        // Nothing but the input and the output: no temporary file is left.
        EXPECT_EQ(FileNamesIn(folder),
                  (std::vector<std::string>{"in put.wav", output.filename().string()}));

        const DecodedAudio audio = c.codec == Codec::Ac3 ? DecodeAc3(output) : DecodeMpegAudio(output);
        EXPECT_EQ(audio.sampleRate, c.sampleRate);
        ASSERT_EQ(audio.channels, 2);
        // Constant bitrate: every frame has the one asked for.
        EXPECT_EQ(audio.bitratesKbps, std::set<int>{c.bitrateKbps});
        if (c.codec == Codec::Mpeg) {
            EXPECT_EQ(audio.mpegVersions, std::set<int>{c.mpegVersion});
            EXPECT_EQ(audio.layers, std::set<int>{c.layer});
            EXPECT_EQ(audio.crcProtected, std::set<bool>{c.crcProtected});
            // LAME marks every frame joint; TwoLAME marks joint only the
            // frames that use intensity stereo. Plain stereo never has one.
            EXPECT_EQ(audio.modes.count(c.mode), 1u);
            const std::set<int> stereoModes = {MPG123_M_STEREO, MPG123_M_JOINT};
            EXPECT_TRUE(std::includes(stereoModes.begin(), stereoModes.end(), audio.modes.begin(), audio.modes.end()));
            if (c.mode == MPG123_M_STEREO || c.layer == 3) {
                EXPECT_EQ(audio.modes, std::set<int>{c.mode});
            }
        }
        if (c.codec == Codec::Mpeg && c.layer == 3) {
            // The Info tag tells the decoder the encoder's delay and padding.
            EXPECT_EQ(audio.Frames(), inputFrames);
        } else {
            // The last frame is padded with silence.
            EXPECT_GE(audio.Frames(), inputFrames);
            EXPECT_LT(audio.Frames(), inputFrames + c.frameSamples);
        }

        // Each channel carries its own tone and not the other one.
        for (int channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel == 0 ? "left" : "right");
            const auto& samples = audio.samples[static_cast<std::size_t>(channel)];
            const double ownHz = channel == 0 ? tone.leftHz : tone.rightHz;
            const double otherHz = channel == 0 ? tone.rightHz : tone.leftHz;
            const double ownAmplitude = ToneAmplitude(samples, c.sampleRate, ownHz);
            EXPECT_NEAR(ownAmplitude, tone.amplitude, 0.05);
            EXPECT_LT(ToneAmplitude(samples, c.sampleRate, otherHz), 0.02);
            // Almost all the energy is in the tone: no noise, no second tone.
            EXPECT_NEAR(RmsLevel(samples), ownAmplitude / std::sqrt(2.0), 0.02);
        }
    }
}

TEST(TranscoderRun, ReplacesAnExistingOutput) {
    const TempFolder scratch;
    const fs::path input = scratch.Path("in.wav");
    const fs::path output = scratch.Path("out.mp3");
    WriteToneWav(input, ToneSpec{});
    std::ofstream(output) << "an older file";

    const ProcessResult run = RunTranscoder(CommandLine(input, output, {"-lame(", "-m", "j", "-b", "128", ")"}));
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(DecodeMpegAudio(output).layers, std::set<int>{3});
}

// What a failing run must do whatever the cause: exit non-zero, say why on
// stderr, and leave the folder as it was (no output, no temporary file, an
// existing output untouched).
struct FailureCase {
    std::string name;
    std::function<std::vector<std::string>(const fs::path& folder)> arguments;
    int exitCode;
    std::string message;  // part of the stderr text
};

const fs::path kInput = "in.wav";            // 44100 Hz stereo 16-bit, in every case's folder
const fs::path kOutput = "out.enc";

std::vector<std::string> Lame(const fs::path& folder, const fs::path& input, const std::string& bitrate) {
    return CommandLine(folder / input, folder / kOutput, {"-lame(", "-m", "j", "-p", "-b", bitrate, ")"});
}

const std::vector<FailureCase> kFailureCases = {
    {"unknown_option",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / kOutput, {"-lame(", "-m", "j", "-x", "-b", "128", ")"});
     },
     2, "besweet.exe: unknown option \"-x\" in \"-lame(\""},
    {"unknown_encoder",
     [](const fs::path& folder) { return CommandLine(folder / kInput, folder / kOutput, {"-flac(", ")"}); },
     2, "besweet.exe: unknown encoder \"-flac(\""},
    {"core_group_not_closed",
     [](const fs::path& folder) {
         return std::vector<std::string>{"-core(", "-input", (folder / kInput).string(), "-output",
                                         (folder / kOutput).string(), "-ac3enc(", "-b", "448", ")"};
     },
     2, "besweet.exe: unknown option \"-ac3enc(\" in \"-core(\""},
    {"bitrate_not_a_number", [](const fs::path& folder) { return Lame(folder, kInput, "12a"); }, 2,
     "besweet.exe: bitrate \"12a\" is not a whole number of kbps"},
    {"no_arguments", [](const fs::path&) { return std::vector<std::string>{}; }, 2, "besweet.exe: missing"},
    {"mp3_bitrate_not_allowed", [](const fs::path& folder) { return Lame(folder, kInput, "500"); }, 1,
     "besweet.exe: bitrate 500 kbps is not allowed for MP3 at 44100 Hz; allowed: 32, 40, 48, 56, 64, 80, 96, "
     "112, 128, 160, 192, 224, 256, 320 kbps"},
    {"mp2_stereo_bitrate_not_allowed",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / kOutput, {"-2lame(", "-m", "s", "-e", "-b", "56", ")"});
     },
     1,
     "besweet.exe: bitrate 56 kbps is not allowed for MP2 at 44100 Hz; allowed: 64, 96, 112, 128, 160, 192, "
     "224, 256, 320, 384 kbps"},
    {"ac3_sample_rate_not_allowed",
     [](const fs::path& folder) {
         return CommandLine(folder / "22050.wav", folder / kOutput, {"-ac3enc(", "-b", "192", ")"});
     },
     1, "besweet.exe: sample rate 22050 Hz is not allowed for AC3; allowed: 32000, 44100, 48000 Hz"},
    {"mp2_sample_rate_not_allowed",
     [](const fs::path& folder) {
         return CommandLine(folder / "11025.wav", folder / kOutput, {"-2lame(", "-m", "j", "-b", "64", ")"});
     },
     1, "besweet.exe: sample rate 11025 Hz is not allowed for MP2; allowed: 16000, 22050, 24000, 32000, 44100, 48000 Hz"},
    {"missing_input", [](const fs::path& folder) { return Lame(folder, "absent.wav", "128"); }, 1,
     "absent.wav': File not found"},
    {"input_not_wav", [](const fs::path& folder) { return Lame(folder, "text.wav", "128"); }, 1,
     "text.wav' is not a WAV file"},
    {"input_mono", [](const fs::path& folder) { return Lame(folder, "mono.wav", "128"); }, 1,
     "Unsupported WAV format: mono 16-bit PCM"},
    {"input_8_bit", [](const fs::path& folder) { return Lame(folder, "8bit.wav", "128"); }, 1,
     "Unsupported WAV format: stereo 8-bit PCM"},
    {"output_is_the_input_by_another_name",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / "." / kInput, {"-ac3enc(", "-b", "448", ")"});
     },
     1, "in.wav' is the input file itself"},
    {"output_folder_missing",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / "no such folder" / "out.mp3", {"-ac3enc(", "-b", "448", ")"});
     },
     1, "besweet.exe: cannot create output"},
};

void WriteInputs(const fs::path& folder) {
    WriteToneWav(folder / kInput, ToneSpec{});
    WriteToneWav(folder / "22050.wav", ToneSpec{.sampleRate = 22050, .seconds = 0.1});
    WriteToneWav(folder / "11025.wav", ToneSpec{.sampleRate = 11025, .seconds = 0.1});
    WriteToneWav(folder / "mono.wav", ToneSpec{.seconds = 0.1, .channels = 1});
    WriteToneWav(folder / "8bit.wav", ToneSpec{.seconds = 0.1, .bitsPerSample = 8});
    std::ofstream(folder / "text.wav") << "This is a text file that merely carries the name of a WAV file.\n";
}

TEST(TranscoderRun, RefusesBadInputAndLeavesNoOutput) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch;
        WriteInputs(scratch.Path());
        const std::vector<std::string> filesBefore = FileNamesIn(scratch.Path());
        const auto inputBytes = fs::file_size(scratch.Path(kInput));

        const ProcessResult run = RunTranscoder(c.arguments(scratch.Path()));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
        EXPECT_EQ(FileNamesIn(scratch.Path()), filesBefore);
        EXPECT_EQ(fs::file_size(scratch.Path(kInput)), inputBytes);
    }
}

TEST(TranscoderRun, FailureLeavesAnExistingOutputAsItWas) {
    const TempFolder scratch;
    WriteInputs(scratch.Path());
    std::ofstream(scratch.Path(kOutput)) << "an older file";

    const ProcessResult run = RunTranscoder(Lame(scratch.Path(), "mono.wav", "128"));
    EXPECT_EQ(run.exitCode, 1);
    std::ifstream kept(scratch.Path(kOutput));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "an older file");
}

// The output is renamed over an existing file at the end, which would go
// round the protection of a read-only one: refused before any encoding.
TEST(TranscoderRun, RefusesToReplaceAReadOnlyOutput) {
    const TempFolder scratch;
    WriteInputs(scratch.Path());
    std::ofstream(scratch.Path(kOutput)) << "a protected file";
    fs::permissions(scratch.Path(kOutput), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> filesBefore = FileNamesIn(scratch.Path());

    const ProcessResult run = RunTranscoder(Lame(scratch.Path(), kInput, "128"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "besweet.exe: cannot replace output '" + scratch.Path(kOutput).string() +
                                     "': File access denied\n");
    EXPECT_EQ(FileNamesIn(scratch.Path()), filesBefore);
    std::ifstream kept(scratch.Path(kOutput));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "a protected file");
}

}  // namespace
