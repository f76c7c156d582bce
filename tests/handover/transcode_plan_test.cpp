// The Save command's decisions about its output, before any file is touched.
#include "transcode_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "current_folder_guard.h"
#include "temp_folder.h"

namespace {

using Arguments = std::vector<std::string>;

// A volume change makes the plan run the engine into the temporary file, so transcoder arguments
// read Brolix.Tmp rather than the input.
ConversionSettings VolumeChange() {
    ConversionSettings settings;
    settings.modifyVolume = true;
    settings.normalise = true;
    settings.lockLR = true;
    settings.percentLR = 90.0;
    return settings;
}

// The extension is the text from the last point in the last '/'-separated part, with only a-z
// upper-cased. Only .MP3, .MP2 and .AC3 pick an encoder; anything else, blanks or extra letters
// included, is WAV. For example '/a.mp3/out.ac3' gives '.AC3', the point in the folder being
// passed over.
TEST(HandoverOutputName, ExtensionAndOutputType) {
    struct Case {
        const char* name;
        const char* chosenName;
        const char* extension;
        OutputType type;
    };
    const Case cases[] = {
        {"lower case", "/music/song.mp3", ".MP3", OutputType::Mp3},
        {"mixed case", "/music/song.Mp3", ".MP3", OutputType::Mp3},
        {"upper case", "/music/SONG.MP3", ".MP3", OutputType::Mp3},
        {"mp2", "take.mp2", ".MP2", OutputType::Mp2},
        {"ac3", "take.aC3", ".AC3", OutputType::Ac3},
        {"no extension", "/music/song", "", OutputType::Wav},
        {"bare point", "/music/song.", ".", OutputType::Wav},
        {"wav", "/music/song.wav", ".WAV", OutputType::Wav},
        {"mp4", "/music/song.mp4", ".MP4", OutputType::Wav},
        {"point only in a folder name", "/music/my.dir/out", "", OutputType::Wav},
        {"point in folder and name", "/a.mp3/out.ac3", ".AC3", OutputType::Ac3},
        {"name is only the extension", "/music/.mp3", ".MP3", OutputType::Mp3},
        {"trailing blank", "song.mp3 ", ".MP3 ", OutputType::Wav},
        {"longer extension", "song.mp3x", ".MP3X", OutputType::Wav},
        {"only a-z upper-cased", "song.w\xe9v", ".W\xe9V", OutputType::Wav},
        {"backslash is no separator here", "a.b\\out", ".B\\OUT", OutputType::Wav},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputExtension(c.chosenName), c.extension);
        EXPECT_EQ(OutputTypeOf(OutputExtension(c.chosenName)), c.type);
    }
}

// The temporary file sits in the chosen name's folder as Brolix.Tmp, with no folder part when the
// name has none. WAV output, which a name without extension also gives, is written straight under
// the chosen name.
TEST(HandoverOutputName, TemporaryFileLiesInTheOutputFolder) {
    struct Case {
        const char* name;
        const char* chosenName;
        const char* wavFileName;
    };
    const Case cases[] = {
        {"full name", "/music/out.mp3", "/music/Brolix.Tmp"},
        {"point in folder name", "/music/my.dir/out.ac3", "/music/my.dir/Brolix.Tmp"},
        {"no folder: current folder", "out.mp2", "Brolix.Tmp"},
        {"relative folder", "sub/out.MP3", "sub/Brolix.Tmp"},
        {"WAV output is written under its own name", "/music/out.wav", "/music/out.wav"},
        {"so is a name without extension", "/music/my.dir/out", "/music/my.dir/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanOutput(c.chosenName, ReadBitrate("224"), VolumeChange(), "/in.wav").wavFileName, c.wavFileName);
    }
}

// Below 128 kbps the stereo mode is joint ('j'), from 128 it is plain ('s'). The argument keeps
// the text as typed, save for leading blanks. '$80' reads as hexadecimal 128, so it gets 's' yet
// is passed on as '$80'.
TEST(HandoverBitrate, StereoOptionFromTheIntegerText) {
    struct Case {
        const char* name;
        const char* bitrateText;
        const char* mode;
        const char* argument;
    };
    const Case cases[] = {
        {"112 is joint stereo", "112", "j", "112"},
        {"127 is joint stereo", "127", "j", "127"},
        {"128 is plain stereo", "128", "s", "128"},
        {"448", "448", "s", "448"},
        {"leading blanks are trimmed", "  128", "s", "128"},
        {"hexadecimal is read as a number, passed as typed", "$80", "s", "$80"},
        {"negative", "-5", "j", "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitrate bitrate = ReadBitrate(c.bitrateText);
        EXPECT_EQ(StereoMode(bitrate.kbps), c.mode);
        EXPECT_EQ(bitrate.argument, c.argument);
    }
}

// A trailing blank, a decimal point, letters or empty text all fail before any file is touched.
// This holds even for WAV output, which runs no encoder, and the message quotes the text as typed.
TEST(HandoverBitrate, BadTextFailsForEveryOutputType) {
    const char* outputs[] = {"/o/x.wav", "/o/x.mp2", "/o/x.mp3", "/o/x.ac3", "/o/x"};
    const char* texts[] = {"abc", "128 ", "12.8", ""};
    for (const char* output : outputs) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(output) + " with '" + text + "'");
            try {
                PlanOutput(output, ReadBitrate(text), ConversionSettings{}, "/in.wav");
                ADD_FAILURE() << "no error";
            } catch (const SondrelError& error) {
                EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
            }
        }
    }
}

// The allowed bitrates depend on the encoder and the output rate: MP2 at 22050 Hz has a shorter
// list, AC3 checks the rate before the bitrate, and WAV takes anything. Text that is no integer
// gives the integer message followed by the bitrates the encoder would take.
TEST(HandoverEncoderRules, CheckedBeforeTheConversion) {
    struct Case {
        const char* name;
        const char* output;
        const char* bitrate;
        std::int32_t outputRate;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"wav takes anything", "/o/x.wav", "1", 22050, ""},
        {"mp3 at 48000", "/o/x.mp3", "224", 48000, ""},
        {"hexadecimal as the box reads it", "/o/x.mp3", "$E0", 48000, ""},
        {"negative", "/o/x.mp3", "-224", 48000,
         "Bitrate -224 kbps is not allowed for MP3 at 48000 Hz; allowed: 32, 40, 48, 56, 64, 80, 96, 112, 128, "
         "160, 192, 224, 256, 320 kbps"},
        {"448 for mp3", "/o/x.mp3", "448", 48000,
         "Bitrate 448 kbps is not allowed for MP3 at 48000 Hz; allowed: 32, 40, 48, 56, 64, 80, 96, 112, 128, "
         "160, 192, 224, 256, 320 kbps"},
        {"224 at 22050 for mp2", "/o/x.mp2", "224", 22050,
         "Bitrate 224 kbps is not allowed for MP2 at 22050 Hz; allowed: 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, "
         "112, 128, 144, 160 kbps"},
        {"ac3 at 22050", "/o/x.ac3", "224", 22050,
         "Sample rate 22050 Hz is not allowed for AC3; allowed: 32000, 44100, 48000 Hz"},
        {"letters keep the integer message first", "/o/x.ac3", "abc", 48000,
         "'abc' is not a valid integer value\nAC3 at 48000 Hz takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, "
         "192, 224, 256, 320, 384, 448, 512, 576, 640 kbps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan reads the bitrate with the integer reader first; letters
        // are checked here with a valid text in the plan.
        const TranscodePlan plan = PlanOutput(c.output, ReadBitrate("224"), ConversionSettings{}, "/in.wav");
        try {
            // The plan supplies only the output type; the bitrate text and rate come straight from
            // the case.
            CheckEncoderAccepts(plan.outputType, c.bitrate, c.outputRate);
            EXPECT_STREQ(c.message, "");
        } catch (const SondrelError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(HandoverEncoderRules, OutputRateFollowsTheSettings) {
    ConversionSettings settings;
    // Without a sampling change the planned rate is the input's.
    EXPECT_EQ(PlannedOutputRate(settings, 44100), 44100);
    settings.modifySampling = true;
    settings.outputRate = 22050;
    EXPECT_EQ(PlannedOutputRate(settings, 44100), 22050);
    // The step's floor: 11025 to 48000 without a frame change becomes 44100.
    settings.outputRate = 48000;
    EXPECT_EQ(PlannedOutputRate(settings, 11025), 44100);
}

// Each vector is a core block naming the temporary input and the chosen output, then an encoder
// block. After the stereo mode, MP2 adds '-e' and MP3 '-p'; AC3 has no stereo mode. Names with
// blanks and quotes stay single elements, and ' 128' is passed as '128'.
TEST(HandoverArguments, ExactVectorForEachEncoder) {
    struct Case {
        const char* name;
        const char* chosenName;
        const char* bitrateText;
        Arguments expected;
    };
    const Case cases[] = {
        {"MP2 at 112, joint stereo",
         "/o/x.mp2",
         "112",
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.mp2", ")", "-2lame(", "-m", "j", "-e", "-b", "112",
          ")"}},
        {"MP3 at 256, plain stereo",
         "/o/x.MP3",
         "256",
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.MP3", ")", "-lame(", "-m", "s", "-p", "-b", "256",
          ")"}},
        {"AC3 at 448 has no stereo option",
         "/o/x.ac3",
         "448",
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", ")", "-ac3enc(", "-b", "448", ")"}},
        {"AC3 at 96 neither",
         "/o/x.ac3",
         "96",
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", ")", "-ac3enc(", "-b", "96", ")"}},
        {"names with blanks and quotes stay whole",
         "/my \"music\"/it's a song.mp3",
         " 128",
         {"-core(", "-input", "/my \"music\"/Brolix.Tmp", "-output", "/my \"music\"/it's a song.mp3", ")", "-lame(",
          "-m", "s", "-p", "-b", "128", ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TranscodePlan plan = PlanOutput(c.chosenName, ReadBitrate(c.bitrateText), VolumeChange(), "/in.wav");
        EXPECT_TRUE(plan.transcode);
        EXPECT_EQ(TranscoderArguments(plan, c.chosenName), c.expected);
    }
}

// A loudness target asks the transcoder to measure what it wrote, and gives
// AC3 its dialnorm: the target rounded to whole dB, within -31 to -1.
TEST(HandoverArguments, LoudnessTargetMeasuresAndSetsTheDialnorm) {
    struct Case {
        const char* name;
        const char* chosenName;
        std::optional<double> target;
        Arguments expected;  // empty: WAV output, no transcoder
    };
    const Case cases[] = {
        {"AC3 at -23",
         "/o/x.ac3",
         -23.0,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", "-measure", ")", "-ac3enc(", "-b", "224",
          "-dialnorm", "-23", ")"}},
        {"AC3 at -23.6 rounds to -24",
         "/o/x.ac3",
         -23.6,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", "-measure", ")", "-ac3enc(", "-b", "224",
          "-dialnorm", "-24", ")"}},
        {"AC3 at -40 is held at -31",
         "/o/x.ac3",
         -40.0,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", "-measure", ")", "-ac3enc(", "-b", "224",
          "-dialnorm", "-31", ")"}},
        {"AC3 at -10 keeps -10",
         "/o/x.ac3",
         -10.0,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", "-measure", ")", "-ac3enc(", "-b", "224",
          "-dialnorm", "-10", ")"}},
        {"MP3 has no dialnorm",
         "/o/x.mp3",
         -16.0,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.mp3", "-measure", ")", "-lame(", "-m", "s", "-p", "-b",
          "224", ")"}},
        {"AC3 without a target as before",
         "/o/x.ac3",
         std::nullopt,
         {"-core(", "-input", "/o/Brolix.Tmp", "-output", "/o/x.ac3", ")", "-ac3enc(", "-b", "224", ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a target, no volume change is needed for the engine to run. Without one,
        // VolumeChange keeps it running, so the transcoder still reads Brolix.Tmp.
        ConversionSettings settings = c.target ? ConversionSettings{} : VolumeChange();
        settings.loudnessTarget = c.target;
        const TranscodePlan plan = PlanOutput(c.chosenName, ReadBitrate("224"), settings, "/in.wav");
        // '-measure' goes at the end of the core block, and '-dialnorm' only into the AC3 block.
        EXPECT_EQ(plan.measureEncoded, c.target.has_value());
        EXPECT_FALSE(plan.passThrough) << "a loudness target is a change";
        EXPECT_EQ(TranscoderArguments(plan, c.chosenName), c.expected);
    }
    ConversionSettings toWav;
    toWav.loudnessTarget = -23.0;
    // WAV output runs no transcoder, so a target there asks for no measurement.
    EXPECT_FALSE(PlanOutput("/o/x.wav", ReadBitrate("224"), toWav, "/in.wav").measureEncoded);
}

TEST(HandoverArguments, LongNamesAreNotCut) {
    // With a 300-letter folder name, both names must stay whole at their places in the vector:
    // index 2 for the temporary input and 4 for the output.
    const std::string folder = "/" + std::string(300, 'f') + "/";
    const TranscodePlan plan = PlanOutput(folder + "out.mp3", ReadBitrate("224"), VolumeChange(), "/in.wav");
    const Arguments arguments = TranscoderArguments(plan, folder + "out.mp3");
    EXPECT_EQ(arguments[2], folder + "Brolix.Tmp");
    EXPECT_EQ(arguments[4], folder + "out.mp3");
}

// Pass-through needs a transcoded output and no volume, sampling or frame change. The transcoder
// then reads the input itself, the engine does not run and no temporary file is made. Compression
// alone changes nothing. WAV output never passes through, since the engine writes the WAV itself.
TEST(HandoverPassThrough, OnlyTranscodedOutputWithNoChange) {
    struct Case {
        const char* name;
        const char* chosenName;
        bool volume, sampling, frame, compress;
        bool passThrough;
        const char* wavFileName;
    };
    const Case cases[] = {
        {"no change", "/o/x.mp3", false, false, false, false, true, "/in/in.wav"},
        {"compression alone changes nothing", "/o/x.ac3", false, false, false, true, true, "/in/in.wav"},
        {"volume", "/o/x.mp3", true, false, false, false, false, "/o/Brolix.Tmp"},
        {"sampling", "/o/x.mp2", false, true, false, false, false, "/o/Brolix.Tmp"},
        {"frame rate", "/o/x.ac3", false, false, true, false, false, "/o/Brolix.Tmp"},
        {"WAV output never passes through", "/o/x.wav", false, false, false, false, false, "/o/x.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings settings;
        settings.modifyVolume = c.volume;
        settings.modifySampling = c.sampling;
        settings.modifyFrame = c.frame;
        settings.compress = c.compress;
        const TranscodePlan plan = PlanOutput(c.chosenName, ReadBitrate("224"), settings, "/in/in.wav");
        EXPECT_EQ(plan.passThrough, c.passThrough);
        EXPECT_EQ(RunsEngine(plan), !c.passThrough);
        EXPECT_EQ(plan.wavFileName, c.wavFileName);
        // A temporary file exists only when there is a transcoder to read it and the engine writes
        // it.
        EXPECT_EQ(HasTemporaryFile(plan), plan.transcode && !c.passThrough);
    }
}

TEST(HandoverPassThrough, EmptyInputNameIsHandedOn) {
    // With no volume change the plan passes through, so the empty input name is handed on as an
    // empty element, keeping the input's place at index 2.
    const TranscodePlan plan = PlanOutput("/o/x.mp3", ReadBitrate("224"), ConversionSettings{}, "");
    EXPECT_EQ(TranscoderArguments(plan, "/o/x.mp3")[2], "");
}

// The output names the input when both reach the same file, whatever the letter case, and also
// through a relative name, '..', a symbolic link or a hard link. Names of files that do not exist
// are compared by text with case aside. An empty input name matches nothing.
TEST(HandoverSameFile, OutputMustNotNameTheInput) {
    TempFolder folder;
    WriteFile(folder / "in.wav", "input");
    WriteFile(folder / "other.wav", "other");
    // Both links are made with full names before the current folder changes.
    ASSERT_EQ(symlink((folder / "in.wav").c_str(), (folder / "link.wav").c_str()), 0);
    ASSERT_EQ(link((folder / "in.wav").c_str(), (folder / "hard.wav").c_str()), 0);
    // Relative names in the cases are resolved against the test folder while the guard lives.
    const CurrentFolderGuard current(folder.Path());

    struct Case {
        const char* name;
        std::string chosenName;
        std::string inputFileName;
        bool same;
    };
    const Case cases[] = {
        {"identical", folder / "in.wav", folder / "in.wav", true},
        {"letter case aside", folder / "IN.WAV", folder / "in.wav", true},
        {"letter case aside, not existing", folder / "Missing.MP3", folder / "missing.mp3", true},
        {"relative name", "in.wav", folder / "in.wav", true},
        {"relative name with dot and letter case", "./IN.wav", folder / "in.wav", true},
        {"through a folder and back", "../" + folder.Name() + "/in.wav", folder / "in.wav", true},
        {"through a symbolic link", folder / "link.wav", folder / "in.wav", true},
        {"through a hard link", "hard.wav", folder / "in.wav", true},
        {"another file", folder / "other.wav", folder / "in.wav", false},
        {"a new file", folder / "out.mp3", folder / "in.wav", false},
        {"no input yet", folder / "out.wav", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputNamesInput(c.chosenName, c.inputFileName), c.same);
    }
}

// Refusal needs a plan that writes a temporary file, meaning a transcoded output with a change.
// That file, Brolix.Tmp beside the output, must also reach the input by name with case aside or
// through a link. Pass-through, WAV output or an output in another folder writes none there, so
// nothing is refused.
TEST(HandoverSameFile, TemporaryFileMustNotBeTheInput) {
    TempFolder folder;
    WriteFile(folder / "Brolix.Tmp", "input");
    // in.wav is a symbolic link to Brolix.Tmp, so an input named in.wav is the temporary file
    // under another name.
    ASSERT_EQ(symlink((folder / "Brolix.Tmp").c_str(), (folder / "in.wav").c_str()), 0);
    const CurrentFolderGuard current(folder.Path());

    struct Case {
        const char* name;
        std::string chosenName;
        std::string inputFileName;
        bool volume;
        bool refused;
    };
    const Case cases[] = {
        {"input named Brolix.Tmp in the output folder", folder / "out.mp3", folder / "Brolix.Tmp", true, true},
        {"same, letter case aside", folder / "out.mp3", folder / "BROLIX.TMP", true, true},
        {"input reached through a link", folder / "out.ac3", folder / "in.wav", true, true},
        {"relative output name", "out.mp2", folder / "Brolix.Tmp", true, true},
        {"pass-through writes no temporary file", folder / "out.mp3", folder / "Brolix.Tmp", false, false},
        {"WAV output writes no temporary file", folder / "out.wav", folder / "Brolix.Tmp", true, false},
        {"output in another folder", "/tmp/out.mp3", folder / "Brolix.Tmp", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings settings;
        settings.modifyVolume = c.volume;
        const TranscodePlan plan = PlanOutput(c.chosenName, ReadBitrate("224"), settings, c.inputFileName);
        EXPECT_EQ(TemporaryNamesInput(plan, c.inputFileName), c.refused);
    }
}

}  // namespace
