// The argument list, parsed in-process, and the format rules.
#include "arguments.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "base/audio_format.h"
#include "base/errors.h"
#include "encoder.h"
#include "encoder_rules.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Builds the "-core(" group with input before output. Cases that need another order or an extra
// option such as "-measure" write the group out by hand.
std::vector<std::string> Core(const std::string& input, const std::string& output) {
    return {"-core(", "-input", input, "-output", output, ")"};
}

// first is taken by value, so the second list can be appended and returned without touching the
// caller's vector. The cases use it to put an encoder group after the core group.
std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One accepted argument list together with the request ParseArguments must return for it.
struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    TranscodeRequest expected;
};

TEST(ParseArguments, AcceptsTheThreeEncoders) {
    // Each expected request lists, in the order the checks below compare them: input, output,
    // format, stereo mode, error protection, bitrate, dialnorm, measure, title and language. "-e"
    // for MP2 and "-p" for MP3 both give protection true, and leaving them out gives false. AC3
    // has no stereo option yet expects Joint. A missing -dialnorm gives nullopt, and "$E0" must
    // read as 224. A value after "-input" or "-output" is taken whole, even when it is ")" or
    // "-output".
    const std::vector<ParseCase> cases = {
        {"mp2_as_the_window_writes_it",
         Join(Core("C:/a.wav", "C:/b.mp2"), {"-2lame(", "-m", "j", "-e", "-b", "112", ")"}),
         {"C:/a.wav", "C:/b.mp2", OutputFormat::Mp2, StereoMode::Joint, true, 112, std::nullopt, false, "", ""}},
        {"mp3_as_the_window_writes_it",
         Join(Core("a.wav", "b.mp3"), {"-lame(", "-m", "s", "-p", "-b", "256", ")"}),
         {"a.wav", "b.mp3", OutputFormat::Mp3, StereoMode::Plain, true, 256, std::nullopt, false, "", ""}},
        {"ac3_as_the_window_writes_it",
         Join(Core("a.wav", "b.ac3"), {"-ac3enc(", "-b", "448", ")"}),
         {"a.wav", "b.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 448, std::nullopt, false, "", ""}},
        {"options_in_another_order_without_protection",
         Join({"-core(", "-output", "o", "-input", "i", ")"}, {"-lame(", "-b", "128", "-m", "j", ")"}),
         {"i", "o", OutputFormat::Mp3, StereoMode::Joint, false, 128, std::nullopt, false, "", ""}},
        {"names_that_look_like_the_grammar",
         Join(Core(")", "-output"), {"-2lame(", "-m", "s", "-b", "384", ")"}),
         {")", "-output", OutputFormat::Mp2, StereoMode::Plain, false, 384, std::nullopt, false, "", ""}},
        {"names_with_blanks_and_quotes",
         Join(Core("/my dir/\"in\" it's.wav", " out (1).mp3 "), {"-lame(", "-m", "j", "-b", "96", ")"}),
         {"/my dir/\"in\" it's.wav", " out (1).mp3 ", OutputFormat::Mp3, StereoMode::Joint, false, 96, std::nullopt,
          false, "", ""}},
        {"bitrate_in_hexadecimal_as_the_bitrate_box_takes_it",
         Join(Core("a.wav", "b.mp3"), {"-lame(", "-m", "s", "-b", "$E0", ")"}),
         {"a.wav", "b.mp3", OutputFormat::Mp3, StereoMode::Plain, false, 224, std::nullopt, false, "", ""}},
        {"empty_input_name",
         Join(Core("", "out.ac3"), {"-ac3enc(", "-b", "448", ")"}),
         {"", "out.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 448, std::nullopt, false, "", ""}},
        {"ac3_with_dialnorm_and_measure",
         Join({"-core(", "-input", "a.wav", "-measure", "-output", "b.ac3", ")"},
              {"-ac3enc(", "-dialnorm", "-23", "-b", "448", ")"}),
         {"a.wav", "b.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 448, -23, true, "", ""}},
        {"dialnorm_limits_in_hexadecimal_as_the_bitrate_box_takes_them",
         Join(Core("a.wav", "b.ac3"), {"-ac3enc(", "-b", "$180", "-dialnorm", "$FFFFFFE1", ")"}),
         {"a.wav", "b.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 384, -31, false, "", ""}},
        {"dialnorm_minus_one",
         Join(Core("a.wav", "b.ac3"), {"-ac3enc(", "-b", "640", "-dialnorm", "-1", ")"}),
         {"a.wav", "b.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 640, -1, false, "", ""}},
        {"mp3_measured",
         Join({"-core(", "-measure", "-input", "a", "-output", "b", ")"}, {"-lame(", "-m", "j", "-b", "128", ")"}),
         {"a", "b", OutputFormat::Mp3, StereoMode::Joint, false, 128, std::nullopt, true, "", ""}},
        {"mp3_with_title_and_language",
         Join(Core("a", "b"),
              {"-lame(", "-language", "ger", "-m", "j", "-title", "Kommentar (Regie)", "-b", "128", ")"}),
         {"a", "b", OutputFormat::Mp3, StereoMode::Joint, false, 128, std::nullopt, false, "Kommentar (Regie)", "ger"}},
    };
    // SCOPED_TRACE tags every failure inside the loop body with the case name.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TranscodeRequest request = ParseArguments(c.arguments);
        // Comparing field by field makes a failure name the one field that differs.
        EXPECT_EQ(request.inputFileName, c.expected.inputFileName);
        EXPECT_EQ(request.outputFileName, c.expected.outputFileName);
        EXPECT_EQ(request.format, c.expected.format);
        EXPECT_EQ(request.stereoMode, c.expected.stereoMode);
        EXPECT_EQ(request.errorProtection, c.expected.errorProtection);
        EXPECT_EQ(request.bitrateKbps, c.expected.bitrateKbps);
        EXPECT_EQ(request.dialnorm, c.expected.dialnorm);
        EXPECT_EQ(request.measure, c.expected.measure);
        EXPECT_EQ(request.title, c.expected.title);
        EXPECT_EQ(request.language, c.expected.language);
    }
}

// message only has to occur somewhere inside what(), not match the whole text.
struct RefusalCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

TEST(ParseArguments, RefusesMalformedLists) {
    // A complete, valid MP3 group, reused so that each case breaks only the one thing its name
    // says.
    const std::vector<std::string> mp3 = {"-lame(", "-m", "j", "-b", "128", ")"};
    // "the_whole_line_as_one_argument" shows that an argument is never split on blanks. The whole
    // string is compared against "-core(" and refused.
    const std::vector<RefusalCase> cases = {
        {"nothing", {}, "missing \"-core(\" at the end of the arguments"},
        {"core_missing", mp3, "expected \"-core(\", found \"-lame(\""},
        {"encoder_missing", Core("a", "b"), "missing an encoder (\"-2lame(\", \"-lame(\" or \"-ac3enc(\") at the end"},
        {"no_input", Join({"-core(", "-output", "b", ")"}, mp3), "\"-core(\" names no input file (-input)"},
        {"no_output", Join({"-core(", "-input", "a", ")"}, mp3), "\"-core(\" names no output file (-output)"},
        {"input_twice", Join({"-core(", "-input", "a", "-input", "c", "-output", "b", ")"}, mp3),
         "option \"-input\" given twice in \"-core(\""},
        {"input_without_name", {"-core(", "-input"}, "missing the input file name after \"-input\""},
        {"unknown_core_option", Join({"-core(", "-input", "a", "-output", "b", "-v", ")"}, mp3),
         "unknown option \"-v\" in \"-core(\""},
        {"encoder_group_not_closed", Join(Core("a", "b"), {"-lame(", "-m", "j", "-b", "128"}),
         "missing \")\" closing \"-lame(\""},
        {"unknown_encoder", Join(Core("a", "b"), {"-vorbis(", ")"}), "unknown encoder \"-vorbis(\""},
        {"two_encoders", Join(Join(Core("a", "b"), mp3), {"-ac3enc(", "-b", "448", ")"}),
         "unexpected argument \"-ac3enc(\" after the encoder options"},
        {"stereo_mode_unknown", Join(Core("a", "b"), {"-lame(", "-m", "m", "-b", "128", ")"}),
         "stereo mode \"m\" is neither \"j\" (joint stereo) nor \"s\" (stereo)"},
        {"stereo_mode_missing", Join(Core("a", "b"), {"-2lame(", "-e", "-b", "128", ")"}),
         "\"-2lame(\" needs a stereo mode (-m j or -m s)"},
        {"bitrate_missing", Join(Core("a", "b"), {"-lame(", "-m", "j", ")"}), "\"-lame(\" needs a bitrate (-b <kbps>)"},
        {"bitrate_negative", Join(Core("a", "b"), {"-ac3enc(", "-b", "-448", ")"}),
         "bitrate \"-448\" is not a whole number of kbps"},
        {"bitrate_with_blank", Join(Core("a", "b"), {"-ac3enc(", "-b", "448 ", ")"}),
         "bitrate \"448 \" is not a whole number of kbps"},
        {"bitrate_twice", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-b", "384", ")"}),
         "option \"-b\" given twice in \"-ac3enc(\""},
        {"protection_flag_of_the_other_encoder", Join(Core("a", "b"), {"-lame(", "-m", "j", "-e", "-b", "128", ")"}),
         "unknown option \"-e\" in \"-lame(\""},
        {"stereo_mode_for_ac3", Join(Core("a", "b"), {"-ac3enc(", "-m", "s", "-b", "448", ")"}),
         "unknown option \"-m\" in \"-ac3enc(\""},
        {"title_for_mp2", Join(Core("a", "b"), {"-2lame(", "-m", "s", "-b", "128", "-title", "x", ")"}),
         "unknown option \"-title\" in \"-2lame(\""},
        {"dialnorm_zero", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-dialnorm", "0", ")"}),
         "dialnorm \"0\" is not a whole number of dB from -31 to -1"},
        {"dialnorm_below_its_field", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-dialnorm", "-32", ")"}),
         "dialnorm \"-32\" is not a whole number of dB from -31 to -1"},
        {"dialnorm_not_whole", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-dialnorm", "-23.5", ")"}),
         "dialnorm \"-23.5\" is not a whole number of dB from -31 to -1"},
        {"dialnorm_without_value", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-dialnorm"}),
         "missing the dialogue level after \"-dialnorm\""},
        {"dialnorm_twice", Join(Core("a", "b"), {"-ac3enc(", "-dialnorm", "-20", "-b", "448", "-dialnorm", "-20", ")"}),
         "option \"-dialnorm\" given twice in \"-ac3enc(\""},
        {"dialnorm_for_mp3", Join(Core("a", "b"), {"-lame(", "-m", "j", "-b", "128", "-dialnorm", "-20", ")"}),
         "unknown option \"-dialnorm\" in \"-lame(\""},
        {"measure_twice", Join({"-core(", "-measure", "-input", "a", "-output", "b", "-measure", ")"}, mp3),
         "option \"-measure\" given twice in \"-core(\""},
        {"measure_in_the_encoder_group", Join(Core("a", "b"), {"-ac3enc(", "-b", "448", "-measure", ")"}),
         "unknown option \"-measure\" in \"-ac3enc(\""},
        {"the_whole_line_as_one_argument",
         {"-core( -input a -output b ) -ac3enc( -b 448 )"},
         "expected \"-core(\", found \"-core( -input a -output b ) -ac3enc( -b 448 )\""},
    };
    // A case passes only if ParseArguments throws a SondrelError of kind Usage whose text holds
    // the expected message. Returning normally is a failure. Any other exception type is not
    // caught, so it escapes the loop and fails the test.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseArguments(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const SondrelError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Usage);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The rules must agree with the libraries: every combination the rules allow
// is one that the encoder accepts.
TEST(FormatRules, EveryAllowedCombinationOpensItsEncoder) {
    // Silences libav's logging so that opening hundreds of encoders prints nothing.
    av_log_set_level(AV_LOG_QUIET);
    // Walks every format, every sample rate the rules allow for it, and every bitrate allowed at
    // that rate. For each one the rules must report no problem and the matching encoder factory
    // must not throw.
    for (OutputFormat format : {OutputFormat::Mp2, OutputFormat::Mp3, OutputFormat::Ac3}) {
        for (int sampleRate : AllowedSampleRates(format)) {
            for (int bitrate : AllowedBitrates(format, sampleRate)) {
                SCOPED_TRACE(FormatName(format) + " " + std::to_string(sampleRate) + " Hz " + std::to_string(bitrate) +
                             " kbps");
                EXPECT_EQ(EncodingProblem(format, sampleRate, bitrate), std::nullopt);
                // Only format, bitrate and stereo mode are set; every other request field keeps
                // its default.
                TranscodeRequest request;
                request.format = format;
                request.bitrateKbps = bitrate;
                request.stereoMode = StereoMode::Plain;
                switch (format) {
                case OutputFormat::Mp2: EXPECT_NO_THROW(MakeMp2Encoder(request, sampleRate)); break;
                case OutputFormat::Mp3: EXPECT_NO_THROW(MakeMp3Encoder(request, sampleRate)); break;
                case OutputFormat::Ac3: EXPECT_NO_THROW(MakeAc3Encoder(request, sampleRate)); break;
                }
            }
        }
    }
}

using namespace speaker;

// Splits a mask into its single-bit values, lowest bit first: 0b1011 gives {1, 2, 8}. The loop
// ends when the shift moves the bit out of 32 bits and it becomes 0.
std::vector<std::uint32_t> SpeakersOf(std::uint32_t mask) {
    std::vector<std::uint32_t> speakers;
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((mask & bit) != 0) speakers.push_back(bit);
    }
    return speakers;
}

// An expected mask of nullopt means the speakers have no AC3 layout.
TEST(FormatRules, Ac3ChannelLayouts) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> speakers;
        std::optional<std::uint32_t> mask;
    };
    const std::uint32_t front = kFrontLeft | kFrontRight | kFrontCentre;
    // Mono and stereo take a fixed layout whatever speakers they name. A lone surround channel,
    // back or side, becomes kBackCentre. Six channels of unknown speakers take the back pair.
    const std::vector<Case> cases = {
        {"mono_whatever_its_speaker", {kUnknown}, kFrontCentre},
        {"stereo_whatever_its_speakers", {kFrontCentre, kLowFrequency}, kFrontLeft | kFrontRight},
        {"5.1_side", SpeakersOf(front | kLowFrequency | kSideLeft | kSideRight),
         front | kLowFrequency | kSideLeft | kSideRight},
        {"5.1_back", SpeakersOf(front | kLowFrequency | kBackLeft | kBackRight),
         front | kLowFrequency | kBackLeft | kBackRight},
        {"six_unknown_speakers_take_the_wav_order", std::vector<std::uint32_t>(6, kUnknown),
         front | kLowFrequency | kBackLeft | kBackRight},
        {"five_in_the_wav_order_the_lone_back_left_is_the_rear_channel", SpeakersOf(front | kLowFrequency | kBackLeft),
         front | kLowFrequency | kBackCentre},
        {"a_lone_side_channel_is_the_rear_channel",
         {kFrontLeft, kFrontRight, kSideRight},
         kFrontLeft | kFrontRight | kBackCentre},
        {"3.0", SpeakersOf(front), front},
        {"quad_side", SpeakersOf(kFrontLeft | kFrontRight | kSideLeft | kSideRight),
         kFrontLeft | kFrontRight | kSideLeft | kSideRight},
        {"quad_with_lfe_is_no_ac3_layout",
         SpeakersOf(kFrontLeft | kFrontRight | kLowFrequency | kBackLeft | kBackRight), std::nullopt},
        {"front_centre_pair", SpeakersOf(kFrontLeft | kFrontRight | kFrontLeftOfCentre | kFrontRightOfCentre),
         std::nullopt},
        {"back_left_with_side_right", {kFrontLeft, kFrontRight, kBackLeft, kSideRight}, std::nullopt},
        {"seven_channels", std::vector<std::uint32_t>(7, kUnknown), std::nullopt},
    };
    // The two functions must agree: Ac3ChannelProblem reports a problem exactly when
    // Ac3SpeakerMask gives no mask.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ac3SpeakerMask(c.speakers), c.mask);
        EXPECT_EQ(Ac3ChannelProblem(c.speakers).has_value(), !c.mask.has_value());
    }
    // The exact wording is checked for too many channels and for a layout AC3 lacks.
    EXPECT_EQ(Ac3ChannelProblem(std::vector<std::uint32_t>(8, kUnknown)),
              "AC3 carries at most 5.1 (6 channels), not 8");
    EXPECT_EQ(Ac3ChannelProblem(SpeakersOf(kFrontLeft | kFrontRight | kLowFrequency | kBackLeft | kBackRight)),
              "AC3 cannot carry the channels FL FR LFE BL BR (it takes mono, stereo, 3.0, quad, 5.0 and 5.1, one "
              "rear channel in place of a pair, and an LFE channel with any of them but quad)");
}

// The rules and libavcodec's encoder agree on every set of the speakers AC3
// knows: a layout the rules give opens the encoder, and a set the rules
// refuse, lone rear channels aside, the encoder refuses too.
TEST(FormatRules, Ac3LayoutsAgreeWithTheEncoder) {
    av_log_set_level(AV_LOG_QUIET);
    // The nine speakers AC3 can carry. The loop below tries each of their 511 non-empty subsets.
    const std::uint32_t known[] = {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackLeft,
                                   kBackRight, kBackCentre, kSideLeft,    kSideRight};
    // The rear speakers. A set with exactly one of them is the lone-rear case.
    const std::uint32_t surrounds = kBackLeft | kBackRight | kBackCentre | kSideLeft | kSideRight;
    TranscodeRequest request;
    request.format = OutputFormat::Ac3;
    request.bitrateKbps = 448;
    // Bit i of subset picks known[i]: subset 0b101 gives kFrontLeft | kFrontCentre.
    for (unsigned subset = 1; subset < (1u << std::size(known)); ++subset) {
        std::uint32_t mask = 0;
        for (std::size_t i = 0; i < std::size(known); ++i) {
            if ((subset >> i) & 1u) mask |= known[i];
        }
        const int channels = std::popcount(mask);
        // One and two channels take the fixed layouts tested above, and more than six are refused
        // by count, so only 3 to 6 channels are tried here.
        if (channels < 3 || channels > 6) continue;
        SCOPED_TRACE(SpeakerNames(SpeakersOf(mask)));
        const std::optional<std::uint32_t> carried = Ac3SpeakerMask(SpeakersOf(mask));
        // A mask the rules give must keep the channel count and must open the encoder at 48000 Hz
        // and 448 kbps.
        if (carried) {
            EXPECT_EQ(std::popcount(*carried), channels);
            EXPECT_NO_THROW(MakeAc3Encoder(request, 48000, *carried));
        } else if (std::popcount(mask & surrounds) != 1) {
            EXPECT_THROW(MakeAc3Encoder(request, 48000, mask), SondrelError);
        }
    }
}

TEST(DecodedLoudnessLine, ReadsBackWhatItWrites) {
    // Figures print with two decimals, so -1.2 appears as -1.20 and reads back as -1.2.
    const DecodedLoudness figures{-23.04, -1.2};
    EXPECT_EQ(DecodedLoudnessLine(figures), "Decoded loudness: -23.04 LUFS, true peak: -1.20 dBTP");
    const std::optional<DecodedLoudness> read = ParseDecodedLoudnessLine(DecodedLoudnessLine(figures));
    ASSERT_TRUE(read.has_value());
    EXPECT_DOUBLE_EQ(read->integrated, -23.04);
    EXPECT_DOUBLE_EQ(read->truePeak, -1.2);

    // Silence gives -INFINITY, which prints as "-inf" and must parse back to the same value.
    const double silence = -INFINITY;
    const std::string silent = DecodedLoudnessLine({silence, silence});
    EXPECT_EQ(silent, "Decoded loudness: -inf LUFS, true peak: -inf dBTP");
    ASSERT_TRUE(ParseDecodedLoudnessLine(silent).has_value());
    EXPECT_EQ(ParseDecodedLoudnessLine(silent)->integrated, silence);

    // Each of these must be refused: another kind of line, a word in place of a number, extra text
    // after the line, nan, and an empty line.
    for (const std::string other : {"Progress: 57%", "Decoded loudness: loud LUFS, true peak: -1.00 dBTP",
                                    "Decoded loudness: -23.00 LUFS, true peak: -1.00 dBTP and more",
                                    "Decoded loudness: nan LUFS, true peak: -1.00 dBTP", ""}) {
        EXPECT_EQ(ParseDecodedLoudnessLine(other), std::nullopt) << other;
    }
}

TEST(FormatRules, TableEdges) {
    // Both sample-rate lists are compared in full, including their order.
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Ac3), (std::vector<int>{32000, 44100, 48000}));
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Mp2), (std::vector<int>{16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Mp3),
              (std::vector<int>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(AllowedBitrates(OutputFormat::Mp3, 12000).back(), 64);
    EXPECT_EQ(AllowedBitrates(OutputFormat::Mp3, 24000).back(), 160);
    EXPECT_EQ(AllowedBitrates(OutputFormat::Ac3, 32000).back(), 640);
    // A rate that is not on the AC3 list gives an empty bitrate list rather than an error.
    EXPECT_TRUE(AllowedBitrates(OutputFormat::Ac3, 22050).empty());
}

}  // namespace
