// sondrel-convert writing AC3 with the channels kept (-k), and encoded output
// made to a loudness target (-L): measured after decoding, and encoded once
// more when the encoder moved it off the target.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "base/audio_format.h"
#include "cli_support.h"
#include "decoded_audio.h"

namespace {

using Arguments = std::vector<std::string>;
using namespace speaker;

// Bytes put in an existing output beforehand, so a test can show that a refused or failed run left
// it untouched.
constexpr const char* kKeep = "an existing output that must keep its bytes";
// The 5.1 layout: front pair, centre, LFE and the side pair, six bits for six channels.
constexpr std::uint32_t kSurround51 = kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kSideLeft | kSideRight;

// Copies the first list and appends the second to it.
Arguments Joined(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The channel count in the header of a WAV file.
int ChannelsOf(const std::string& fileName) {
    const std::string bytes = ReadFile(fileName);
    if (bytes.size() < 24) return 0;
    // Bytes 22 and 23 of a canonical WAV header hold the channel count, little-endian; a file too
    // short for them gives 0.
    return static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
}

// Root-mean-square of the samples of a canonical 16-bit stereo WAV file.
double RmsOf(const std::string& fileName) {
    const WaveFile wave = ReadWave(fileName);
    double sum = 0.0;
    for (const Frame& frame : wave.frames) {
        const auto left = static_cast<double>(frame.left);
        const auto right = static_cast<double>(frame.right);
        sum += left * left + right * right;
    }
    // Both channels of every frame go into the mean, hence twice the frame count; an empty file
    // gives 0 instead of a division by zero.
    return wave.frames.empty() ? 0.0 : std::sqrt(sum / (2.0 * static_cast<double>(wave.frames.size())));
}

// --- Kept channels for AC3 ----------------------------------------------

TEST(CliKeptChannels, RefusedForAc3BeyondWhatItCarriesBeforeAnythingIsWritten) {
    // The fake transcoder only leaves a 'started' file, so the test can show it never ran; the
    // output keeps its bytes and no temporary or hidden file appears.
    struct Case {
        const char* name;
        std::vector<double> channelHz;
        std::uint32_t mask;
        std::string message;  // after "sondrel-convert: "; IN stands for the input's name
    };
    const std::string whatToDo =
        ": leave out --keep-channels to encode the stereo downmix, or write a WAV file to keep every channel";
    // The 7.1 case has mask 0 and is refused on its count of eight alone; the quad-with-LFE case
    // has five channels, within the count, and is refused for its layout, since AC3 takes an LFE
    // with every layout but quad.
    const Case cases[] = {
        {"7.1",
         {500, 600, 700, 60, 800, 900, 1000, 1100},
         0,
         "AC3 carries at most 5.1 (6 channels), and 'IN' has 8" + whatToDo},
        {"quad with LFE",
         {500, 600, 60, 800, 900},
         kFrontLeft | kFrontRight | kLowFrequency | kBackLeft | kBackRight,
         "'IN': AC3 cannot carry the channels FL FR LFE BL BR (it takes mono, stereo, 3.0, quad, 5.0 and 5.1, one rear "
         "channel in place of a pair, and an LFE channel with any of them but quad)" +
             whatToDo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        // Tones at 48000 Hz over 4800 frames, one listed frequency per channel, with the case's
        // channel mask.
        WriteChannelTones(folder / "in.wav", 48000, 4800, c.channelHz, 0.25, c.mask);
        WriteFile(folder / "out.ac3", kKeep);

        // A loudness target is given as well, and the refusal still comes before the transcoder
        // starts or any file is written.
        const RunResult run = RunProgram(converter, {folder / "in.wav", folder / "out.ac3", "-k", "-L", "-23"});
        EXPECT_EQ(run.exitCode, 1);
        std::string expected = c.message;
        // IN occurs once in each message and becomes the input's path.
        expected.replace(expected.find("IN"), 2, folder / "in.wav");
        EXPECT_EQ(run.err, "sondrel-convert: " + expected + "\n");
        EXPECT_EQ(ReadFile(folder / "out.ac3"), kKeep);
        EXPECT_FALSE(Exists(folder / "started"));
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
        // No name starting with a dot is left behind, such as the .sondrel- files the loudness
        // tests see beside the output.
        EXPECT_EQ(NamesStartingWith(folder.Path(), "."), Arguments{});
    }
}

// What the transcoder is handed: the kept channels for AC3, the stereo
// downmix without -k, and always for MP3; eight channels to AC3 without -k
// are no problem.
TEST(CliKeptChannels, TheTranscoderGetsTheChannelsItCarries) {
    struct Case {
        const char* name;
        int inputChannels;
        const char* output;
        Arguments options;
        int handedChannels;
    };
    const Case cases[] = {
        {"5.1 kept for AC3", 6, "out.ac3", {"-k", "-a", "90"}, 6},
        {"5.1 downmixed for AC3 without -k", 6, "out.ac3", {"-a", "90"}, 2},
        {"5.1 downmixed for MP3 even with -k", 6, "out.mp3", {"-k", "-a", "90"}, 2},
        {"7.1 downmixed for AC3 without -k", 8, "out.ac3", {"-a", "90"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                        "cp \"$input\" \"$here/seen.wav\" || exit 5\n"
                                        "printf encoded > \"$output\"\n");
        const std::string converter = CopyConverterInto(folder);
        // Every channel carries the same 440 Hz tone with mask 0, so only the number of channels
        // matters here.
        WriteChannelTones(folder / "in.wav", 48000, 4800,
                          std::vector<double>(static_cast<std::size_t>(c.inputChannels), 440.0), 0.25, 0);
        const RunResult run = RunProgram(converter, Joined({folder / "in.wav", folder / c.output}, c.options));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The channel count read from the header of the WAV file the transcoder was handed.
        EXPECT_EQ(ChannelsOf(folder / "seen.wav"), c.handedChannels);
    }
}

// --- Loudness targets through a fake transcoder --------------------------

// A transcoder that counts its calls, keeps the WAV file of each
// ("seen1.wav", ...), writes "encoded N" and reports the loudness given for
// that call. In place of figures: FAIL fails the call, NOTHING writes
// nothing, NO-REPORT writes but reports no loudness.
std::string MeasuringTranscoder(const std::string& firstFigures, const std::string& secondFigures) {
    // FAIL prints a disk-full line to stderr and exits with 3, the failure later expected in the
    // converter's message; ':' is the shell's no-op.
    auto report = [](const std::string& figures) {
        if (figures == "FAIL") return std::string("echo 'besweet.exe: disk full' >&2; exit 3");
        if (figures == "NOTHING") return std::string("exit 0");
        if (figures == "NO-REPORT") return std::string(":");
        return "echo 'Decoded loudness: " + figures + "'";
    };
    // The call number is read from the 'calls' file, 0 when it is absent, plus one; each call
    // keeps its WAV file as seenN.wav and prints progress and measuring lines around its report.
    return std::string(kRecordArguments) +
           "call=$(( $(cat \"$here/calls\" 2>/dev/null || echo 0) + 1 ))\n"
           "echo $call > \"$here/calls\"\n"
           "cp \"$input\" \"$here/seen$call.wav\" || exit 5\n"
           "echo 'Progress: 100%'\n"
           "echo 'Measuring the loudness of the decoded output'\n"
           "if [ $call = 1 ]; then " +
           report(firstFigures) + "; else " + report(secondFigures) +
           "; fi\n"
           "printf \"encoded $call\" > \"$output\"\n"
           "echo 'Done.'\n";
}

// With -L -16 -T -1, the measured loudness of the decoded output decides whether a second encode
// is made, and the figures of each case trace how the converter moves the target and the ceiling.
TEST(CliLoudnessTarget, EncodedOnceMoreWhenTheEncoderMovedItOff) {
    struct Case {
        const char* name;
        const char* output;
        std::string first;
        std::string second;
        int calls;
        std::vector<std::string> reports;  // the lines of stdout about the decoded output, in order
        double secondLouderDb;             // how much louder the second WAV file is than the first
    };
    // The input is -20 LUFS, so the 4 dB gain puts its true peak at -16 dBTP. Case two measures
    // 0.5 LU low and the peak 2 dB higher, so it encodes again aiming at -15.5 LUFS with the
    // ceiling lowered from -1.0 to -3.0; case three measures 0.2 LU loud with no rise in peak, so
    // it aims at -16.2 and keeps -1.0.
    const Case cases[] = {
        {"within 0.1 LU and the ceiling: the first encode stays",
         "out.mp3",
         "-16.04 LUFS, true peak: -15.96 dBTP",
         "",
         1,
         {"MP3 decoded: -16.0 LUFS, true peak -16.0 dBTP"},
         0.0},
        {"0.5 LU low, the peak 2 dB up: target and ceiling moved",
         "out.mp3",
         "-16.50 LUFS, true peak: -14.00 dBTP",
         "-16.02 LUFS, true peak: -15.50 dBTP",
         2,
         {"MP3 decoded: -16.5 LUFS, true peak -14.0 dBTP: encoding again from -15.5 LUFS with the true peak at "
          "most -3.0 dBTP",
          "MP3 decoded: -16.0 LUFS, true peak -15.5 dBTP"},
         0.5},
        {"0.2 LU loud in AC3",
         "out.ac3",
         "-15.80 LUFS, true peak: -16.00 dBTP",
         "-16.00 LUFS, true peak: -16.20 dBTP",
         2,
         {"AC3 decoded: -15.8 LUFS, true peak -16.0 dBTP: encoding again from -16.2 LUFS with the true peak at "
          "most -1.0 dBTP",
          "AC3 decoded: -16.0 LUFS, true peak -16.2 dBTP"},
         -0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, MeasuringTranscoder(c.first, c.second));
        const std::string converter = CopyConverterInto(folder);
        // A 997 Hz sine at -20 dBFS in both channels: -20 LUFS, a true peak of -20 dBTP.
        WriteWave(folder / "in.wav", 48000, Tone(96000, 3277, 3277, 997.0 / 48000.0));
        // An older output is already there, so the test also shows it being replaced by the final
        // encode.
        WriteFile(folder / c.output, kKeep);

        const RunResult run = RunProgram(converter, {folder / "in.wav", folder / c.output, "-L", "-16", "-T", "-1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Nothing reaches stderr, though the transcoder printed progress and measuring lines.
        EXPECT_EQ(run.err, "");
        std::vector<std::string> reports;
        // Splits stdout at each newline and keeps only the lines that report a decoded output; a
        // last line without a newline is not looked at.
        for (std::size_t begin = 0, end; (end = run.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
            const std::string line = run.out.substr(begin, end - begin);
            if (line.find(" decoded: ") != std::string::npos) reports.push_back(line);
        }
        EXPECT_EQ(reports, c.reports) << run.out;
        EXPECT_EQ(ReadFile(folder / "calls"), std::to_string(c.calls) + "\n");
        // The N in 'encoded N' tells which call's file ended up as the output.
        EXPECT_EQ(ReadFile(folder / c.output), "encoded " + std::to_string(c.calls));
        // Every call measured. A first encode is written beside the output and
        // renamed when it stays; a second one writes the output itself.
        const Arguments last = RecordedArguments(folder);
        // Indices 3 to 6 of the last call are -output, its name, -measure and the closing bracket,
        // so every call ends its core group with -measure.
        ASSERT_GE(last.size(), 7u);
        EXPECT_EQ(last[3], "-output");
        if (c.calls == 1) {
            // rfind from position 0 returning 0 means the name begins with the folder's .sondrel-
            // prefix.
            EXPECT_EQ(last[4].rfind(folder / ".sondrel-", 0), 0u) << last[4];
        } else {
            EXPECT_EQ(last[4], folder / c.output);
        }
        EXPECT_EQ(Arguments(last.begin() + 5, last.begin() + 7), (Arguments{"-measure", ")"}));
        if (c.calls == 2) {
            // 20·log10 of the RMS ratio is how many dB louder the second WAV file is than the
            // first: +0.5 for the 0.5 LU shortfall, -0.2 for the 0.2 LU excess.
            EXPECT_NEAR(20.0 * std::log10(RmsOf(folder / "seen2.wav") / RmsOf(folder / "seen1.wav")), c.secondLouderDb,
                        0.02);
        }
        EXPECT_EQ(NamesStartingWith(folder.Path(), "."), Arguments{}) << "no encoded file held back";
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
    }
}

// Only a complete final encode replaces the output: when an encode fails,
// an older output is kept, and an encode held back goes with the rest.
TEST(CliLoudnessTarget, FailedEncodesKeepTheOlderOutput) {
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        int calls;
        std::string message;  // OUT stands for the output's name
    };
    // In the first case -16.50 LUFS starts a second encode, which then fails; in the other cases
    // the first encode fails on its own, so calls stays at 1.
    const Case cases[] = {
        {"the second encode fails", "-16.50 LUFS, true peak: -16.00 dBTP", "FAIL", 2,
         "The transcoder failed (exit status 3): besweet.exe: disk full"},
        {"the first encode writes nothing", "NOTHING", "", 1, "The transcoder wrote nothing to OUT"},
        {"the first encode reports no loudness", "NO-REPORT", "", 1,
         "The transcoder did not report the loudness of OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, MeasuringTranscoder(c.first, c.second));
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 48000, Tone(96000, 3277, 3277, 997.0 / 48000.0));
        WriteFile(folder / "out.mp3", kKeep);

        const RunResult run = RunProgram(converter, {folder / "in.wav", folder / "out.mp3", "-L", "-16"});
        EXPECT_EQ(run.exitCode, 1);
        std::string expected = c.message;
        // Only the messages that name the output contain OUT.
        if (const std::size_t at = expected.find("OUT"); at != std::string::npos) {
            expected.replace(at, 3, folder / "out.mp3");
        }
        EXPECT_EQ(run.err, "sondrel-convert: " + expected + "\n");
        EXPECT_EQ(ReadFile(folder / "calls"), std::to_string(c.calls) + "\n");
        // Whichever encode failed, the older output keeps its bytes.
        EXPECT_EQ(ReadFile(folder / "out.mp3"), kKeep);
        EXPECT_EQ(NamesStartingWith(folder.Path(), "."), Arguments{});
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
    }
}

// A stop signal while the first encode is being measured: the encoded file
// held beside the output goes with the temporary WAV file, the older
// output stays.
TEST(CliLoudnessTarget, StopDuringTheMeasuredEncodeLeavesNothingBehind) {
    TempFolder folder;
    // The fake writes its output, says it is measuring, marks 'started' and then sleeps in 0.05 s
    // steps up to 200 times, about ten seconds, leaving time to stop it.
    WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                    "printf encoded > \"$output\"\n"
                                    "echo 'Measuring the loudness of the decoded output'\n"
                                    "touch \"$here/started\"\n"
                                    "i=0\n"
                                    "while [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\n");
    const std::string converter = CopyConverterInto(folder);
    WriteWave(folder / "in.wav", 48000, Tone(48000, 3277, 3277, 997.0 / 48000.0));
    WriteFile(folder / "out.ac3", kKeep);

    BackgroundProgram run(converter, {folder / "in.wav", folder / "out.ac3", "-L", "-23"});
    // Waits until the transcoder has reached its measuring stage before looking for the held file.
    ASSERT_TRUE(WaitUntil([&] { return Exists(folder / "started"); }));
    ASSERT_EQ(NamesStartingWith(folder.Path(), ".sondrel-").size(), 1u) << "the first encode is held beside the output";
    run.Signal(SIGTERM);
    const RunResult result = run.Wait(20.0);
    // 128 plus the signal number, the shell's convention for a death by signal; the converter
    // exits with it and reports the cancellation itself.
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    EXPECT_EQ(result.err, "sondrel-convert: Cancelled by SIGTERM\n");
    EXPECT_EQ(ReadFile(folder / "out.ac3"), kKeep);
    EXPECT_EQ(NamesStartingWith(folder.Path(), "."), Arguments{});
    EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
}

// --- The real transcoder --------------------------------------------------

bool RealTranscoderBuilt() {
    // True when besweet.exe has been built in the program folder.
    return Exists(std::string(SONDREL_PROGRAM_DIR) + "/besweet.exe");
}

TEST(CliRealTranscoder, Ac3KeepsThe51ChannelsInTheirPlaces) {
    if (!RealTranscoderBuilt()) GTEST_SKIP() << "besweet.exe is not built yet";
    // A different frequency per channel, with a low 60 Hz on the fourth, where 5.1 channel order
    // puts the LFE.
    const std::vector<double> channelHz = {500, 700, 900, 60, 1100, 1300};
    TempFolder folder;
    WriteChannelTones(folder / "in.wav", 48000, 96000, channelHz, 0.25, kSurround51);

    const RunResult kept = Convert({folder / "in.wav", folder / "kept.ac3", "-k", "-s", "48000", "-b", "448"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const DecodedAudio audio = DecodeAc3(folder / "kept.ac3");
    ASSERT_EQ(audio.channels, 6);
    EXPECT_EQ(audio.channelMask, kSurround51);
    // Each decoded channel must hold its own tone at about 0.25 and less than 0.01 of every other,
    // so no channel was moved to another place or bled into another.
    for (std::size_t channel = 0; channel < channelHz.size(); ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        for (std::size_t other = 0; other < channelHz.size(); ++other) {
            const double amplitude = ToneAmplitude(audio.samples[channel], 48000, channelHz[other]);
            if (other == channel) {
                EXPECT_NEAR(amplitude, 0.25, 0.03);
            } else {
                EXPECT_LT(amplitude, 0.01) << channelHz[other] << " Hz";
            }
        }
    }

    // Without -k the same input comes out as a two-channel downmix.
    const RunResult downmixed = Convert({folder / "in.wav", folder / "downmixed.ac3", "-s", "48000", "-b", "448"});
    ASSERT_EQ(downmixed.exitCode, 0) << downmixed.err;
    EXPECT_EQ(DecodeAc3(folder / "downmixed.ac3").channels, 2);
}

// Decoded with libraries of their own and measured by libebur128: within
// 0.3 LU of the target, the true peak within the ceiling + 0.5 dB; AC3
// carries the target as its dialnorm.
TEST(CliRealTranscoder, EncodedOutputMeetsTheLoudnessTarget) {
    if (!RealTranscoderBuilt()) GTEST_SKIP() << "besweet.exe is not built yet";
    struct Case {
        const char* name;
        const char* output;
        std::vector<Frame> signal;
        std::string target;   // LUFS
        std::string ceiling;  // dBTP
    };
    // Three seconds of the -20 dBFS 997 Hz tone, and noise with the same amplitude argument.
    const std::vector<Frame> tone = Tone(3 * 48000, 3277, 3277, 997.0 / 48000.0);
    const std::vector<Frame> noise = Noise(3 * 48000, 3277);
    // The noise cases set a loud -12 LUFS target under a -3 dBTP ceiling, close to it.
    const Case cases[] = {
        {"MP3, tone", "tone.mp3", tone, "-16", "-1"},
        {"AC3, tone", "tone.ac3", tone, "-23", "-1"},
        {"MP3, noise near the ceiling", "noise.mp3", noise, "-12", "-3"},
        {"AC3, noise near the ceiling", "noise.ac3", noise, "-12", "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteWave(folder / "in.wav", 48000, c.signal);
        const RunResult run =
            Convert({folder / "in.wav", folder / c.output, "-L", c.target, "-T", c.ceiling, "-b", "256"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The converter must have printed its own measurement of the decoded output.
        EXPECT_NE(run.out.find(" decoded: "), std::string::npos) << run.out;
        const bool ac3 = std::string(c.output).ends_with(".ac3");
        const DecodedAudio audio = ac3 ? DecodeAc3(folder / c.output) : DecodeMpegAudio(folder / c.output);
        const ReferenceLoudness measured = MeasureDecoded(audio);
        EXPECT_NEAR(measured.integrated, std::stod(c.target), 0.3) << run.out;
        EXPECT_LE(measured.truePeak, std::stod(c.ceiling) + 0.5) << run.out;
        if (ac3) {
            const std::vector<int> dialnorms = Ac3Dialnorms(folder / c.output);
            // Every dialnorm found is the target without its sign, 23 for -23 LUFS and 12 for -12;
            // an empty list would also fail, since the sets would differ.
            EXPECT_EQ(std::set<int>(dialnorms.begin(), dialnorms.end()), std::set<int>{-std::stoi(c.target)});
        }
        // A measured encode, even one made twice, leaves no hidden file and no Brolix.Tmp behind.
        EXPECT_EQ(NamesStartingWith(folder.Path(), "."), Arguments{});
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
    }
}

}  // namespace
