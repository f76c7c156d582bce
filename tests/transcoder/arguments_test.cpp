// The argument list, parsed in-process, and the format rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "encoder.h"
#include "encoder_rules.h"
#include "transcode_error.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::vector<std::string> Core(const std::string& input, const std::string& output) {
    return {"-core(", "-input", input, "-output", output, ")"};
}

std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    TranscodeRequest expected;
};

TEST(ParseArguments, AcceptsTheThreeEncoders) {
    const std::vector<ParseCase> cases = {
        {"mp2_as_the_window_writes_it", Join(Core("C:/a.wav", "C:/b.mp2"), {"-2lame(", "-m", "j", "-e", "-b", "112", ")"}),
         {"C:/a.wav", "C:/b.mp2", OutputFormat::Mp2, StereoMode::Joint, true, 112}},
        {"mp3_as_the_window_writes_it", Join(Core("a.wav", "b.mp3"), {"-lame(", "-m", "s", "-p", "-b", "256", ")"}),
         {"a.wav", "b.mp3", OutputFormat::Mp3, StereoMode::Plain, true, 256}},
        {"ac3_as_the_window_writes_it", Join(Core("a.wav", "b.ac3"), {"-ac3enc(", "-b", "448", ")"}),
         {"a.wav", "b.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 448}},
        {"options_in_another_order_without_protection",
         Join({"-core(", "-output", "o", "-input", "i", ")"}, {"-lame(", "-b", "128", "-m", "j", ")"}),
         {"i", "o", OutputFormat::Mp3, StereoMode::Joint, false, 128}},
        {"names_that_look_like_the_grammar",
         Join(Core(")", "-output"), {"-2lame(", "-m", "s", "-b", "384", ")"}),
         {")", "-output", OutputFormat::Mp2, StereoMode::Plain, false, 384}},
        {"names_with_blanks_and_quotes",
         Join(Core("/my dir/\"in\" it's.wav", " out (1).mp3 "), {"-lame(", "-m", "j", "-b", "96", ")"}),
         {"/my dir/\"in\" it's.wav", " out (1).mp3 ", OutputFormat::Mp3, StereoMode::Joint, false, 96}},
        {"bitrate_in_hexadecimal_as_the_bitrate_box_takes_it",
         Join(Core("a.wav", "b.mp3"), {"-lame(", "-m", "s", "-b", "$E0", ")"}),
         {"a.wav", "b.mp3", OutputFormat::Mp3, StereoMode::Plain, false, 224}},
        {"empty_input_name", Join(Core("", "out.ac3"), {"-ac3enc(", "-b", "448", ")"}),
         {"", "out.ac3", OutputFormat::Ac3, StereoMode::Joint, false, 448}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TranscodeRequest request = ParseArguments(c.arguments);
        EXPECT_EQ(request.inputFileName, c.expected.inputFileName);
        EXPECT_EQ(request.outputFileName, c.expected.outputFileName);
        EXPECT_EQ(request.format, c.expected.format);
        EXPECT_EQ(request.stereoMode, c.expected.stereoMode);
        EXPECT_EQ(request.errorProtection, c.expected.errorProtection);
        EXPECT_EQ(request.bitrateKbps, c.expected.bitrateKbps);
    }
}

struct RefusalCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

TEST(ParseArguments, RefusesMalformedLists) {
    const std::vector<std::string> mp3 = {"-lame(", "-m", "j", "-b", "128", ")"};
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
        {"the_whole_line_as_one_argument", {"-core( -input a -output b ) -ac3enc( -b 448 )"},
         "expected \"-core(\", found \"-core( -input a -output b ) -ac3enc( -b 448 )\""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseArguments(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The rules must agree with the libraries: every combination the rules allow
// is one that the encoder accepts.
TEST(FormatRules, EveryAllowedCombinationOpensItsEncoder) {
    av_log_set_level(AV_LOG_QUIET);
    for (OutputFormat format : {OutputFormat::Mp2, OutputFormat::Mp3, OutputFormat::Ac3}) {
        for (int sampleRate : AllowedSampleRates(format)) {
            for (int bitrate : AllowedBitrates(format, sampleRate)) {
                SCOPED_TRACE(FormatName(format) + " " + std::to_string(sampleRate) + " Hz " + std::to_string(bitrate) +
                             " kbps");
                EXPECT_EQ(EncodingProblem(format, sampleRate, bitrate), std::nullopt);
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

TEST(FormatRules, TableEdges) {
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Ac3), (std::vector<int>{32000, 44100, 48000}));
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Mp2), (std::vector<int>{16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(AllowedSampleRates(OutputFormat::Mp3),
              (std::vector<int>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
    EXPECT_EQ(AllowedBitrates(OutputFormat::Mp3, 12000).back(), 64);
    EXPECT_EQ(AllowedBitrates(OutputFormat::Mp3, 24000).back(), 160);
    EXPECT_EQ(AllowedBitrates(OutputFormat::Ac3, 32000).back(), 640);
    EXPECT_TRUE(AllowedBitrates(OutputFormat::Ac3, 22050).empty());
}

}  // namespace
