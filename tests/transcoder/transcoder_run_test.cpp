// besweet.exe as a process: real WAV files in, decoded results checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <mpg123.h>

#include "base/audio_format.h"
#include "encoder_rules.h"
#include "ffmpeg_tool.h"
#include "transcoder_test_support.h"

namespace {

namespace fs = std::filesystem;

// Chooses which decoder reads the output back.
enum class Codec { Mpeg, Ac3 };

// One encoder setting, plus what decoding its output must show. The MPEG-only fields are zero for
// AC3 and are not checked for it.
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

// MP3 is covered at MPEG-1, MPEG-2 and MPEG-2.5 rates, MP2 at MPEG-1 and MPEG-2 rates, and AC3 at
// its three rates. frameSamples is used only to bound the padding after the last frame.
const std::vector<EncodeCase> kEncodeCases = {
    {"mp3_joint_crc_128_at_44100",
     {"-lame(", "-m", "j", "-p", "-b", "128", ")"},
     44100,
     Codec::Mpeg,
     1152,
     MPG123_1_0,
     3,
     MPG123_M_JOINT,
     true,
     128},
    {"mp3_stereo_256_at_48000",
     {"-lame(", "-m", "s", "-b", "256", ")"},
     48000,
     Codec::Mpeg,
     1152,
     MPG123_1_0,
     3,
     MPG123_M_STEREO,
     false,
     256},
    {"mp3_mpeg2_joint_64_at_22050",
     {"-lame(", "-m", "j", "-p", "-b", "64", ")"},
     22050,
     Codec::Mpeg,
     576,
     MPG123_2_0,
     3,
     MPG123_M_JOINT,
     true,
     64},
    {"mp3_mpeg25_stereo_32_at_11025",
     {"-lame(", "-m", "s", "-b", "32", ")"},
     11025,
     Codec::Mpeg,
     576,
     MPG123_2_5,
     3,
     MPG123_M_STEREO,
     false,
     32},
    {"mp2_joint_crc_112_at_48000",
     {"-2lame(", "-m", "j", "-e", "-b", "112", ")"},
     48000,
     Codec::Mpeg,
     1152,
     MPG123_1_0,
     2,
     MPG123_M_JOINT,
     true,
     112},
    {"mp2_stereo_crc_384_at_32000",
     {"-2lame(", "-m", "s", "-e", "-b", "384", ")"},
     32000,
     Codec::Mpeg,
     1152,
     MPG123_1_0,
     2,
     MPG123_M_STEREO,
     true,
     384},
    {"mp2_mpeg2_stereo_160_at_24000",
     {"-2lame(", "-m", "s", "-b", "160", ")"},
     24000,
     Codec::Mpeg,
     1152,
     MPG123_2_0,
     2,
     MPG123_M_STEREO,
     false,
     160},
    {"ac3_448_at_48000", {"-ac3enc(", "-b", "448", ")"}, 48000, Codec::Ac3, 1536, 0, 0, 0, false, 448},
    {"ac3_192_at_44100", {"-ac3enc(", "-b", "192", ")"}, 44100, Codec::Ac3, 1536, 0, 0, 0, false, 192},
    {"ac3_96_at_32000", {"-ac3enc(", "-b", "96", ")"}, 32000, Codec::Ac3, 1536, 0, 0, 0, false, 96},
};

// Places the encoder group after the core group, with the paths turned into plain strings.
std::vector<std::string> CommandLine(const fs::path& input, const fs::path& output,
                                     const std::vector<std::string>& encoderArguments) {
    std::vector<std::string> arguments = {"-core(", "-input", input.string(), "-output", output.string(), ")"};
    arguments.insert(arguments.end(), encoderArguments.begin(), encoderArguments.end());
    return arguments;
}

TEST(TranscoderRun, EncodesTonesInEveryFormat) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's files out of the next case's listing.
        const TempFolder scratch;
        // Names with blanks, quotes and brackets reach the program whole.
        const fs::path folder = scratch.Path("my \"music\" it's (here)");
        fs::create_directory(folder);
        const fs::path input = folder / "in put.wav";
        // If the arguments were joined into one command line and split again, the ")" and "-b 999"
        // in this name would close the core group and give a second bitrate. The bitrate check
        // below would then catch it.
        const fs::path output = folder / "out \"1\" ) -b 999.enc";
        ToneSpec tone;
        tone.sampleRate = c.sampleRate;
        // Each channel gets its own frequency, 1000 and 1500 Hz from 32000 Hz up and 500 and 750
        // Hz below, so that leakage from one channel into the other can be measured.
        tone.leftHz = c.sampleRate >= 32000 ? 1000.0 : 500.0;
        tone.rightHz = tone.leftHz * 1.5;
        // WriteToneWav returns the number of sample frames written, the figure the decoded length
        // is compared with.
        const std::int64_t inputFrames = WriteToneWav(input, tone);

        // A run passes only with exit code 0, nothing on stderr, and progress reported to 100%.
        const ProcessResult run = RunTranscoder(CommandLine(input, output, c.encoderArguments));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_NE(run.standardOutput.find("Progress: 100%"), std::string::npos) << run.standardOutput;
        // Nothing but the input and the output: no temporary file is left.
        EXPECT_EQ(FileNamesIn(folder), (std::vector<std::string>{"in put.wav", output.filename().string()}));

        // DecodedAudio gathers, as sets over all frames, the bitrates, versions, layers, modes and
        // CRC flags, so a single-element set means every frame agreed.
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
            // Every frame's mode must be stereo or joint stereo, never mono or dual channel.
            const std::set<int> stereoModes = {MPG123_M_STEREO, MPG123_M_JOINT};
            EXPECT_TRUE(std::includes(stereoModes.begin(), stereoModes.end(), audio.modes.begin(), audio.modes.end()));
            // Only plain stereo and layer 3 must give the one mode exactly. MP2 joint may also
            // hold frames marked plain stereo.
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
            // Padding is under one frame. For AC3 the decoded length must lie in [inputFrames,
            // inputFrames + 1536).
            EXPECT_LT(audio.Frames(), inputFrames + c.frameSamples);
        }

        // Each channel carries its own tone and not the other one.
        for (int channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel == 0 ? "left" : "right");
            const auto& samples = audio.samples[static_cast<std::size_t>(channel)];
            const double ownHz = channel == 0 ? tone.leftHz : tone.rightHz;
            const double otherHz = channel == 0 ? tone.rightHz : tone.leftHz;
            // The tolerances assume ToneAmplitude measures on the same scale as tone.amplitude.
            const double ownAmplitude = ToneAmplitude(samples, c.sampleRate, ownHz);
            EXPECT_NEAR(ownAmplitude, tone.amplitude, 0.05);
            EXPECT_LT(ToneAmplitude(samples, c.sampleRate, otherHz), 0.02);
            // Almost all the energy is in the tone: no noise, no second tone.
            EXPECT_NEAR(RmsLevel(samples), ownAmplitude / std::sqrt(2.0), 0.02);
        }
    }
}

// An MP3 file names the film track it comes from in an ID3v2 tag before
// its first frame; the Info tag behind it still gives the exact length.
TEST(TranscoderRun, Mp3CarriesTitleAndLanguage) {
    const TempFolder scratch;
    const fs::path input = scratch.Path("in.wav");
    const fs::path output = scratch.Path("out.mp3");
    const std::int64_t inputFrames = WriteToneWav(input, ToneSpec{});
    const std::string title =
        "Kommentar: \xC3\x9C"
        "berblick \xE2\x80\x93 \xF0\x9F\x8E\xAC";  // Ü, a dash, a clapperboard
    const ProcessResult run = RunTranscoder(
        CommandLine(input, output, {"-lame(", "-m", "j", "-b", "128", "-title", title, "-language", "ger", ")"}));
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    // The output must begin with an ID3 tag.
    EXPECT_EQ(ReadFile(output).substr(0, 3), "ID3");
    EXPECT_EQ(DecodeMpegAudio(output).Frames(), inputFrames);
    const std::string tags = RunFfmpeg("-i " + output.string() + " -f ffmetadata -");
    // The newlines on both sides make only a whole "title=" line match, not a longer or a
    // truncated value.
    EXPECT_NE(tags.find("\ntitle=" + title + "\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("\nlanguage=ger\n"), std::string::npos) << tags;
}

TEST(TranscoderRun, ReplacesAnExistingOutput) {
    const TempFolder scratch;
    const fs::path input = scratch.Path("in.wav");
    const fs::path output = scratch.Path("out.mp3");
    WriteToneWav(input, ToneSpec{});
    // The temporary stream is closed at the end of this statement, so the old file is complete on
    // disk before the run.
    std::ofstream(output) << "an older file";

    const ProcessResult run = RunTranscoder(CommandLine(input, output, {"-lame(", "-m", "j", "-b", "128", ")"}));
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    // Layer 3 frames decode from the output, so the text file was replaced rather than kept or
    // appended to.
    EXPECT_EQ(DecodeMpegAudio(output).layers, std::set<int>{3});
}

// What a failing run must do whatever the cause: exit non-zero, say why on
// stderr, and leave the folder as it was (no output, no temporary file, an
// existing output untouched).
struct FailureCase {
    std::string name;
    // A function of the folder, so that each case can build its paths inside its own fresh
    // TempFolder.
    std::function<std::vector<std::string>(const fs::path& folder)> arguments;
    int exitCode;
    std::string message;  // part of the stderr text
};

// Relative names, joined to each case's folder.
const fs::path kInput = "in.wav";  // 44100 Hz stereo 16-bit, in every case's folder
const fs::path kOutput = "out.enc";

// A valid MP3 group with CRC, taking the input name and the bitrate text from the case.
std::vector<std::string> Lame(const fs::path& folder, const fs::path& input, const std::string& bitrate) {
    return CommandLine(folder / input, folder / kOutput, {"-lame(", "-m", "j", "-p", "-b", bitrate, ")"});
}

// Cases expect exit code 2 where the argument list itself is wrong, and 1 where it parses but the
// files or the format rules refuse it.
const std::vector<FailureCase> kFailureCases = {
    {"unknown_option",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / kOutput, {"-lame(", "-m", "j", "-x", "-b", "128", ")"});
     },
     2, "besweet.exe: unknown option \"-x\" in \"-lame(\""},
    {"unknown_encoder",
     [](const fs::path& folder) {
         return CommandLine(folder / kInput, folder / kOutput, {"-flac(", ")"});
     },
     2, "besweet.exe: unknown encoder \"-flac(\""},
    {"core_group_not_closed",
     [](const fs::path& folder) {
         // Without a closing ")", "-ac3enc(" is read as an option of the core group.
         return std::vector<std::string>{
             "-core(", "-input", (folder / kInput).string(), "-output", (folder / kOutput).string(), "-ac3enc(", "-b",
             "448",    ")"};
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
         // These inputs are written at 22050 and 11025 Hz, rates that AC3 and MP2 do not allow.
         return CommandLine(folder / "22050.wav", folder / kOutput, {"-ac3enc(", "-b", "192", ")"});
     },
     1, "besweet.exe: sample rate 22050 Hz is not allowed for AC3; allowed: 32000, 44100, 48000 Hz"},
    {"mp2_sample_rate_not_allowed",
     [](const fs::path& folder) {
         return CommandLine(folder / "11025.wav", folder / kOutput, {"-2lame(", "-m", "j", "-b", "64", ")"});
     },
     1,
     "besweet.exe: sample rate 11025 Hz is not allowed for MP2; allowed: 16000, 22050, 24000, 32000, 44100, 48000 Hz"},
    {"missing_input", [](const fs::path& folder) { return Lame(folder, "absent.wav", "128"); }, 1,
     "absent.wav': File not found"},
    {"input_not_wav", [](const fs::path& folder) { return Lame(folder, "text.wav", "128"); }, 1,
     "text.wav' is not a WAV file"},
    {"input_mono", [](const fs::path& folder) { return Lame(folder, "mono.wav", "128"); }, 1,
     "Unsupported WAV format: mono 16-bit PCM"},
    {"input_8_bit", [](const fs::path& folder) { return Lame(folder, "8bit.wav", "128"); }, 1,
     "Unsupported WAV format: stereo 8-bit PCM"},
    {"mp3_takes_stereo_only", [](const fs::path& folder) { return Lame(folder, "six.wav", "128"); }, 1,
     "six.wav': Unsupported WAV format: 6-channel 16-bit PCM (16-bit stereo PCM is needed)"},
    {"ac3_more_than_six_channels",
     [](const fs::path& folder) {
         return CommandLine(folder / "eight.wav", folder / kOutput, {"-ac3enc(", "-b", "640", ")"});
     },
     1, "eight.wav': AC3 carries at most 5.1 (6 channels), not 8"},
    {"ac3_layout_it_has_not",
     [](const fs::path& folder) {
         return CommandLine(folder / "quad-lfe.wav", folder / kOutput, {"-ac3enc(", "-b", "448", ")"});
     },
     1, "quad-lfe.wav': AC3 cannot carry the channels FL FR LFE BL BR ("},
    {"ac3_8_bit",
     [](const fs::path& folder) {
         return CommandLine(folder / "8bit.wav", folder / kOutput, {"-ac3enc(", "-b", "448", ")"});
     },
     1, "8bit.wav': Unsupported WAV format: stereo 8-bit PCM (16-bit PCM of 1 to 6 channels is needed)"},
    {"output_is_the_input_by_another_name",
     [](const fs::path& folder) {
         // "folder/./in.wav" names the input through another path, so the program must see that
         // the two are the same file, not just compare the strings.
         return CommandLine(folder / kInput, folder / "." / kInput, {"-ac3enc(", "-b", "448", ")"});
     },
     1, "in.wav' is the input file itself"},
    {"output_folder_missing",
     [](const fs::path& folder) {
         // The output's folder does not exist, so the output cannot be created.
         return CommandLine(folder / kInput, folder / "no such folder" / "out.mp3", {"-ac3enc(", "-b", "448", ")"});
     },
     1, "besweet.exe: cannot create output"},
};

// Writes every input that any case names, so every case starts from the same listing whichever
// file it uses.
void WriteInputs(const fs::path& folder) {
    WriteToneWav(folder / kInput, ToneSpec{});
    // Designated initializers must follow ToneSpec's member order: sampleRate, seconds, leftHz,
    // rightHz, amplitude, channels, bitsPerSample, channelMask. A name out of that order does not
    // compile.
    WriteToneWav(folder / "22050.wav", ToneSpec{.sampleRate = 22050, .seconds = 0.1});
    WriteToneWav(folder / "11025.wav", ToneSpec{.sampleRate = 11025, .seconds = 0.1});
    WriteToneWav(folder / "mono.wav", ToneSpec{.seconds = 0.1, .channels = 1});
    WriteToneWav(folder / "8bit.wav", ToneSpec{.seconds = 0.1, .bitsPerSample = 8});
    WriteToneWav(folder / "six.wav", ToneSpec{.seconds = 0.1, .channels = 6});
    WriteToneWav(folder / "eight.wav", ToneSpec{.sampleRate = 48000, .seconds = 0.1, .channels = 8});
    // The given channelMask puts this layout in the header instead of the default order.
    WriteToneWav(folder / "quad-lfe.wav",
                 ToneSpec{.sampleRate = 48000, .seconds = 0.1, .channels = 5, .channelMask = 0x3B});
    // Text with a .wav name, which must be refused as not being a WAV file.
    std::ofstream(folder / "text.wav") << "This is a text file that merely carries the name of a WAV file.\n";
}

TEST(TranscoderRun, RefusesBadInputAndLeavesNoOutput) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch;
        WriteInputs(scratch.Path());
        // Compared after the run: the same names, with no output and no temporary file.
        const std::vector<std::string> filesBefore = FileNamesIn(scratch.Path());
        const auto inputBytes = fs::file_size(scratch.Path(kInput));

        const ProcessResult run = RunTranscoder(c.arguments(scratch.Path()));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
        EXPECT_EQ(FileNamesIn(scratch.Path()), filesBefore);
        // An unchanged size shows the input was not written to.
        EXPECT_EQ(fs::file_size(scratch.Path(kInput)), inputBytes);
    }
}

TEST(TranscoderRun, FailureLeavesAnExistingOutputAsItWas) {
    const TempFolder scratch;
    WriteInputs(scratch.Path());
    // The existing output is written and closed before the failing run, which uses the mono input
    // and must exit 1.
    std::ofstream(scratch.Path(kOutput)) << "an older file";

    const ProcessResult run = RunTranscoder(Lame(scratch.Path(), "mono.wav", "128"));
    EXPECT_EQ(run.exitCode, 1);
    std::ifstream kept(scratch.Path(kOutput));
    std::string content;
    // Only the first line is compared; it must still be the old text.
    std::getline(kept, content);
    EXPECT_EQ(content, "an older file");
}

// The output is renamed over an existing file at the end, which would go
// round the protection of a read-only one: refused before any encoding.
TEST(TranscoderRun, RefusesToReplaceAReadOnlyOutput) {
    const TempFolder scratch;
    WriteInputs(scratch.Path());
    std::ofstream(scratch.Path(kOutput)) << "a protected file";
    // Read permission only, for owner, group and others.
    fs::permissions(scratch.Path(kOutput), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> filesBefore = FileNamesIn(scratch.Path());

    const ProcessResult run = RunTranscoder(Lame(scratch.Path(), kInput, "128"));
    EXPECT_EQ(run.exitCode, 1);
    // The whole of stderr is compared: the path given back as it was passed, and a single trailing
    // newline.
    EXPECT_EQ(run.standardError,
              "besweet.exe: cannot replace output '" + scratch.Path(kOutput).string() + "': File access denied\n");
    EXPECT_EQ(FileNamesIn(scratch.Path()), filesBefore);
    std::ifstream kept(scratch.Path(kOutput));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "a protected file");
}

// --- AC3 from one to six channels --------------------------------------

using namespace speaker;

// Each channel of the input carries a tone of its own; each decoded channel
// must carry that tone of its input channel and none of the others.
TEST(TranscoderRun, Ac3KeepsEveryChannelInItsPlace) {
    struct Case {
        std::string name;
        // The position in channelHz is the channel's position in the file.
        std::uint32_t inputMask;  // 0: a plain header, the WAV default order
        std::vector<double> channelHz;
        std::uint64_t decodedMask;
    };
    const std::uint32_t front = kFrontLeft | kFrontRight | kFrontCentre;
    // AC3 has one kind of surround pair, which libavcodec decodes as side.
    const std::vector<Case> cases = {
        {"5.1_side",
         front | kLowFrequency | kSideLeft | kSideRight,
         {500, 700, 900, 60, 1100, 1300},
         front | kLowFrequency | kSideLeft | kSideRight},
        {"5.1_back",
         front | kLowFrequency | kBackLeft | kBackRight,
         {1300, 1100, 900, 50, 700, 500},
         front | kLowFrequency | kSideLeft | kSideRight},
        {"six_channels_without_a_mask_in_the_wav_order",
         0,
         {500, 700, 900, 60, 1100, 1300},
         front | kLowFrequency | kSideLeft | kSideRight},
        {"five_in_the_wav_order_the_back_left_as_rear_channel",
         0,
         {500, 700, 900, 60, 1100},
         front | kLowFrequency | kBackCentre},
        {"3.0", front, {600, 800, 1000}, front},
        {"quad_side",
         kFrontLeft | kFrontRight | kSideLeft | kSideRight,
         {600, 800, 1000, 1200},
         kFrontLeft | kFrontRight | kSideLeft | kSideRight},
        {"mono", 0, {800}, kFrontCentre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch;
        const fs::path input = scratch.Path("in.wav");
        const fs::path output = scratch.Path("out.ac3");
        // channels follows the length of channelHz, so the header and the tone list agree.
        ToneSpec tone{.sampleRate = 48000, .channels = static_cast<int>(c.channelHz.size())};
        tone.channelHz = c.channelHz;
        tone.channelMask = c.inputMask;
        WriteToneWav(input, tone);

        const ProcessResult run = RunTranscoder(CommandLine(input, output, {"-ac3enc(", "-b", "640", ")"}));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const DecodedAudio audio = DecodeAc3(output);
        ASSERT_EQ(audio.channels, static_cast<int>(c.channelHz.size()));
        EXPECT_EQ(audio.channelMask, c.decodedMask);
        // For n channels, n × n amplitudes are measured: its own tone must come out near the input
        // amplitude, and each other tone below 0.02.
        for (std::size_t channel = 0; channel < c.channelHz.size(); ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            for (std::size_t other = 0; other < c.channelHz.size(); ++other) {
                const double amplitude = ToneAmplitude(audio.samples[channel], 48000, c.channelHz[other]);
                if (other == channel) {
                    EXPECT_NEAR(amplitude, tone.amplitude, 0.05);
                } else {
                    EXPECT_LT(amplitude, 0.02) << c.channelHz[other] << " Hz";
                }
            }
        }
    }
}

// The dialnorm field of every frame, whatever the layout (the mix levels in
// front of it differ with the channels), and the encoder's -31 without the
// option.
TEST(TranscoderRun, Ac3CarriesTheDialnormAskedFor) {
    struct Case {
        std::string name;
        int channels;
        std::vector<std::string> encoder;
        // -N dB is stored as N, so -23 expects 23.
        int dialnorm;  // the field: 1 to 31 for -1 to -31 dB
    };
    const std::vector<Case> cases = {
        {"stereo_without_the_option", 2, {"-ac3enc(", "-b", "448", ")"}, 31},
        {"stereo_at_minus_23", 2, {"-ac3enc(", "-b", "448", "-dialnorm", "-23", ")"}, 23},
        {"5.1_at_minus_24", 6, {"-ac3enc(", "-dialnorm", "-24", "-b", "448", ")"}, 24},
        {"mono_at_minus_1", 1, {"-ac3enc(", "-b", "192", "-dialnorm", "-1", ")"}, 1},
        {"3.0_at_minus_31", 3, {"-ac3enc(", "-b", "384", "-dialnorm", "-31", ")"}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch;
        // 0.5 s at 44100 Hz is 22050 frames. At 1536 samples a frame that is more than 14 frames,
        // enough for the check of at least 10.
        WriteToneWav(scratch.Path("in.wav"), ToneSpec{.sampleRate = 44100, .seconds = 0.5, .channels = c.channels});
        const ProcessResult run =
            RunTranscoder(CommandLine(scratch.Path("in.wav"), scratch.Path("out.ac3"), c.encoder));
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const std::vector<int> dialnorms = Ac3Dialnorms(scratch.Path("out.ac3"));
        ASSERT_GE(dialnorms.size(), 10u);
        // Collapsing every frame's value into a set and comparing it with one value shows that
        // each frame carries the same dialnorm.
        EXPECT_EQ(std::set<int>(dialnorms.begin(), dialnorms.end()), std::set<int>{c.dialnorm});
        EXPECT_EQ(DecodeAc3(scratch.Path("out.ac3")).channels, c.channels);
    }
}

// A 997 Hz sine at -20 dBFS in both channels reads -20.0 LUFS (BS.1770's own
// calibration) and has a true peak of -20 dBTP: what the decoded output
// must report, give or take what the encoders change (LAME some tenths).
// Measuring changes nothing of the output itself.
TEST(TranscoderRun, MeasuresTheDecodedOutput) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> encoders = {
        {"mp3", {"-lame(", "-m", "s", "-b", "192", ")"}},
        {"mp2", {"-2lame(", "-m", "s", "-b", "192", ")"}},
        {"ac3", {"-ac3enc(", "-b", "448", ")"}},
    };
    const TempFolder scratch;
    // 10^(-20/20) = 0.1. The factor 32768/32767 makes 0.1 × 32768/32767 × 32767 = 3276.8, a tenth
    // of 32768.
    const double amplitude = std::pow(10.0, -20.0 / 20.0) * 32768.0 / 32767.0;
    WriteToneWav(scratch.Path("tone.wav"),
                 ToneSpec{.sampleRate = 48000, .seconds = 4.0, .leftHz = 997, .rightHz = 997, .amplitude = amplitude});
    // An amplitude of 0 writes digital silence, used for the -inf check below.
    WriteToneWav(scratch.Path("silence.wav"), ToneSpec{.sampleRate = 48000, .seconds = 1.0, .amplitude = 0.0});
    for (const auto& [name, encoder] : encoders) {
        SCOPED_TRACE(name);
        const fs::path measured = scratch.Path("measured." + name);
        const fs::path plain = scratch.Path("plain." + name);
        std::vector<std::string> arguments = CommandLine(scratch.Path("tone.wav"), measured, encoder);
        // The core group runs from index 0 to index 5, so "-measure" goes in just before its
        // closing ")".
        arguments.insert(arguments.begin() + 5, "-measure");
        const ProcessResult run = RunTranscoder(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        ASSERT_EQ(RunTranscoder(CommandLine(scratch.Path("tone.wav"), plain, encoder)).exitCode, 0);
        // The output written with measuring must be byte for byte the output written without it.
        EXPECT_EQ(ReadFile(measured), ReadFile(plain));

        std::optional<DecodedLoudness> figures;
        std::istringstream lines(run.standardOutput);
        // The last line that parses as loudness figures is kept.
        for (std::string line; std::getline(lines, line);) {
            if (const auto found = ParseDecodedLoudnessLine(line)) figures = found;
        }
        ASSERT_TRUE(figures.has_value()) << run.standardOutput;
        // The tolerances (0.3 LU and 0.5 dB) leave room for what the encoders change.
        EXPECT_NEAR(figures->integrated, -20.0, 0.3);
        EXPECT_NEAR(figures->truePeak, -20.0, 0.5);
        // The figures line must be followed directly by "Done.", so it comes after the output is
        // complete.
        EXPECT_NE(run.standardOutput.find(DecodedLoudnessLine(*figures) + "\nDone.\n"), std::string::npos)
            << "the figures come once the output is complete";

        std::vector<std::string> silent =
            CommandLine(scratch.Path("silence.wav"), scratch.Path("silent." + name), encoder);
        silent.insert(silent.begin() + 5, "-measure");
        const ProcessResult quiet = RunTranscoder(silent);
        ASSERT_EQ(quiet.exitCode, 0) << quiet.standardError;
        // The encoders leave a trace of noise far below any level that counts.
        EXPECT_NE(quiet.standardOutput.find("Decoded loudness: -inf LUFS, true peak: "), std::string::npos)
            << quiet.standardOutput;
    }
}

}  // namespace
