// What sondrel-convert refuses, and that a refusal touches no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_support.h"

namespace {

// Written into the output and into Brolix.Tmp before each run and read back afterwards, to show
// that a refusal left both untouched.
constexpr const char* kKeep = "an existing output that must keep its bytes";
// What follows a usage error.
const std::string kTryHelp = "Try 'sondrel-convert --help' for more information.\n";

// File names come first and options after them. The vector is taken by value so the caller's list
// stays as it was.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& options) {
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

// Every case has a number text that is malformed or out of range, and the run must write nothing
// and start no transcoder.
TEST(CliRefusal, BadNumberTextsTouchNoFile) {
    struct Case {
        const char* name;
        const char* output;
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {"a percent sign",
         "out.wav",
         {"-n", "90%"},
         "sondrel-convert: --normalise: '90%' is not a valid floating point value (use '.' as the decimal "
         "separator)\n" +
             kTryHelp},
        {"a unit after the rate",
         "out.wav",
         {"-s", "44.1k"},
         "sondrel-convert: --rate: '44.1k' is not a valid integer value\n" + kTryHelp},
        {"comma in a frame rate",
         "out.wav",
         {"-f", "23,976:25"},
         "sondrel-convert: --fps: '23,976' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"bad output frame rate",
         "out.wav",
         {"--fps", "25:fast"},
         "sondrel-convert: --fps: 'fast' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"second colon",
         "out.wav",
         {"-f", "25:23:976"},
         "sondrel-convert: --fps: '23:976' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"trailing blank in a rate",
         "out.wav",
         {"-s", "48000 "},
         "sondrel-convert: --rate: '48000 ' is not a valid integer value\n" + kTryHelp},
        {"real number as rate",
         "out.wav",
         {"-s", "44100.0"},
         "sondrel-convert: --rate: '44100.0' is not a valid integer value\n" + kTryHelp},
        {"bad percentage, normalising",
         "out.wav",
         {"-n", "9o"},
         "sondrel-convert: --normalise: '9o' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"percentage beyond the double range",
         "out.wav",
         {"-a", "1e999"},
         "sondrel-convert: --amplify: '1e999' is not a valid floating point value (use '.' as the decimal "
         "separator)\n" +
             kTryHelp},
        {"bad right percentage",
         "out.wav",
         {"-a", "100", "-r", "half"},
         "sondrel-convert: --right: 'half' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"bad bitrate fails for WAV output too",
         "out.wav",
         {"-b", "fast"},
         "sondrel-convert: --bitrate: 'fast' is not a valid integer value\n" + kTryHelp},
        {"bad bitrate for MP3 output: the values MP3 takes follow",
         "out.mp3",
         {"-b", "128 ", "-a", "100"},
         "sondrel-convert: --bitrate: '128 ' is not a valid integer value\n"
         "MP3 at 44100 Hz takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 kbps\n" +
             kTryHelp},
        {"negative bitrate, passing through",
         "out.mp3",
         {"-b", "-224"},
         "sondrel-convert: Bitrate -224 kbps is not allowed for MP3 at 44100 Hz; allowed: 32, 40, 48, 56, 64, "
         "80, 96, 112, 128, 160, 192, 224, 256, 320 kbps\nTry -b 32\n"},
        {"bitrate checked at the output rate",
         "out.mp2",
         {"-b", "224", "-s", "22050"},
         "sondrel-convert: Bitrate 224 kbps is not allowed for MP2 at 22050 Hz; allowed: 8, 16, 24, 32, 40, 48, "
         "56, 64, 80, 96, 112, 128, 144, 160 kbps\nTry -b 160\n"},
        {"sample rate AC3 cannot carry",
         "out.ac3",
         {"-s", "22050"},
         "sondrel-convert: Sample rate 22050 Hz is not allowed for AC3; allowed: 32000, 44100, 48000 Hz\n"
         "Try -s 32000\n"},
        {"the other number texts are read before the bitrate, at the command line",
         "out.ac3",
         {"-b", "x", "-f", "a:b"},
         "sondrel-convert: --fps: 'a' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"frame rates read before the sample rate",
         "out.mp2",
         {"-s", "y", "-f", "a:b"},
         "sondrel-convert: --fps: 'a' is not a valid floating point value (use '.' as the decimal separator)\n" +
             kTryHelp},
        {"sample rate read before the percentage",
         "out.wav",
         {"-n", "z", "-s", "y"},
         "sondrel-convert: --rate: 'y' is not a valid integer value\n" + kTryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The fake transcoder leaves "started" beside itself, so if that file is missing it was
        // never launched.
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 44100, Tone(100, 1000, 1000));
        const std::string input = ReadFile(folder / "in.wav");
        WriteFile(folder / c.output, kKeep);
        // Brolix.Tmp is pre-filled as well, so the run must not overwrite the temporary file
        // either.
        WriteFile(folder / "Brolix.Tmp", kKeep);

        const RunResult run = RunProgram(converter, With({folder / "in.wav", folder / c.output}, c.options));
        // A number text that is no number is a mistake in the command line.
        const bool usage = run.err.find("is not a valid") != std::string::npos;
        EXPECT_EQ(run.exitCode, usage ? 2 : 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ReadFile(folder / c.output), kKeep);
        EXPECT_EQ(ReadFile(folder / "Brolix.Tmp"), kKeep);
        EXPECT_EQ(ReadFile(folder / "in.wav"), input);
        EXPECT_FALSE(Exists(folder / "started"));
    }
}

// Every usage error exits with 2, ends with the --help hint, and leaves no out.wav.
TEST(CliRefusal, UsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "IN" and "OUT" stand for the files
        const char* message;
    };
    const Case cases[] = {
        {"no files", {}, "an INPUT and an OUTPUT file are needed"},
        {"one file", {"IN"}, "an INPUT and an OUTPUT file are needed"},
        {"three files", {"IN", "OUT", "more"}, "too many file names"},
        {"unknown option", {"IN", "OUT", "--loud"}, "unknown option '--loud'"},
        {"unknown short option", {"-x", "IN", "OUT"}, "unknown option '-x'"},
        {"missing value", {"IN", "OUT", "-n"}, "option '-n' needs a value"},
        {"value for a flag", {"IN", "OUT", "--quiet=yes"}, "option '--quiet' takes no value"},
        {"right without volume", {"IN", "OUT", "-r", "50"}, "--right needs --normalise or --amplify"},
        {"compress without volume", {"IN", "OUT", "-c", "5"}, "--compress needs --normalise, --amplify or --loudness"},
        {"compress above 20",
         {"IN", "OUT", "-n", "90", "-c", "21"},
         "--compress takes a whole number of dB from 0 to 20, not '21'"},
        {"compress below 0",
         {"IN", "OUT", "-a", "90", "-c", "-1"},
         "--compress takes a whole number of dB from 0 to 20, not '-1'"},
        {"compress not a number",
         {"IN", "OUT", "-a", "90", "--compress", "loud"},
         "--compress takes a whole number of dB from 0 to 20, not 'loud'"},
        {"normalise and amplify",
         {"IN", "OUT", "-n", "90", "-a", "90"},
         "--normalise and --amplify cannot be used together"},
        {"fps without colon", {"IN", "OUT", "-f", "25"}, "--fps takes IN:OUT, e.g. 25:23.976, not '25'"},
        {"keep pitch without a speed change",
         {"IN", "OUT", "-p", "-s", "44100"},
         "--keep-pitch needs --fps: only a speed change has a pitch to keep"},
        {"loudness with normalise",
         {"IN", "OUT", "-L", "-23", "-n", "90"},
         "--loudness replaces --normalise, --amplify and --right: give one or the other"},
        {"loudness with right",
         {"IN", "OUT", "-L", "-23", "-a", "90", "-r", "80"},
         "--loudness replaces --normalise, --amplify and --right: give one or the other"},
        {"true peak without loudness", {"IN", "OUT", "-T", "-1"}, "--true-peak needs --loudness"},
        {"loudness below its range", {"IN", "OUT", "-L", "-70"}, "--loudness takes LUFS from -60 to -10, not '-70'"},
        {"loudness not a number",
         {"IN", "OUT", "--loudness=loud"},
         "--loudness takes LUFS from -60 to -10, not 'loud'"},
        {"true peak above 0",
         {"IN", "OUT", "-L", "-16", "-T", "0.5"},
         "--true-peak takes dBTP from -9 to 0, not '0.5'"},
        {"centre above 0", {"IN", "OUT", "--centre", "3"}, "--centre takes dB from -60 to 0, not '3'"},
        {"bits unknown", {"IN", "OUT", "--bits", "32"}, "--bits takes 16, 24 or f32, not '32'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteWave(folder / "in.wav", 44100, Tone(100, 1000, 1000));
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            // "IN" and "OUT" become the absolute paths of this case's folder; any other word is
            // passed through as it is.
            arguments.push_back(argument == "IN"    ? folder / "in.wav"
                                : argument == "OUT" ? folder / "out.wav"
                                                    : argument);
        }
        const RunResult run = Convert(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "sondrel-convert: " + std::string(c.message) +
                               "\nTry 'sondrel-convert --help' for more information.\n");
        EXPECT_FALSE(Exists(folder / "out.wav"));
    }
}

// A text file is refused by every path through the converter, including the scan before
// normalising and the pass-through to an encoder. Exit is 1, and neither the output nor the
// temporary file appears.
TEST(CliRefusal, InputThatIsNotWave) {
    struct Case {
        const char* name;
        const char* output;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"plain conversion", "out.wav", {}},
        {"normalising scans first", "out.wav", {"-n", "90"}},
        {"encoded with a change", "out.mp3", {"-a", "90"}},
        {"encoded, passing through", "out.mp3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        // The text is longer than a WAV header, so it cannot be refused for being too short; it
        // must be refused for its content.
        WriteFile(folder / "in.wav", "This is a text file, not a WAV file at all, long enough for any header.\n");
        const RunResult run = RunProgram(converter, With({folder / "in.wav", folder / c.output}, c.options));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "sondrel-convert: " + NotAudioMessage(folder / "in.wav") + "\n");
        EXPECT_FALSE(Exists(folder / c.output));
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
        EXPECT_FALSE(Exists(folder / "started"));
    }
}

// Several files take part in a conversion: the message says which one,
// and no input that is not a plain file makes the converter wait.
TEST(CliRefusal, FileProblemsNameTheFile) {
    struct Case {
        const char* name;
        const char* input;  // "in.wav" is a WAV file; "fifo" a named pipe with no writer
        const char* output;
        std::vector<std::string> options;
        const char* named;  // the file the message names
        const char* message;
    };
    const Case cases[] = {
        {"missing input", "none.wav", "out.wav", {}, "none.wav", "File not found"},
        {"missing input, normalising", "none.wav", "out.wav", {"-n", "90"}, "none.wav", "File not found"},
        {"missing input, encoded", "none.wav", "out.mp3", {"-a", "90"}, "none.wav", "File not found"},
        {"input in a missing folder",
         "no/in.wav",
         "out.wav",
         {},
         "no/in.wav",
         "Invalid filename: the folder 'FOLDERno' does not exist"},
        {"a folder as input", "sub", "out.wav", {}, "sub", "it is a folder, not a file"},
        {"a folder as output", "in.wav", "sub", {"-a", "90"}, "sub", "it is a folder, not a file"},
        {"output folder missing",
         "in.wav",
         "no/out.wav",
         {},
         "no/out.wav",
         "Invalid filename: the folder 'FOLDERno' does not exist"},
        {"output folders missing: the first is named",
         "in.wav",
         "no/deeper/out.wav",
         {},
         "no/deeper/out.wav",
         "Invalid filename: the folder 'FOLDERno' does not exist"},
        {"encoded output's folder missing",
         "in.wav",
         "no/out.mp3",
         {"-a", "90"},
         "no/out.mp3",
         "Invalid filename: the folder 'FOLDERno' does not exist"},
        {"encoded output's folder missing, passing through",
         "in.wav",
         "no/out.mp3",
         {},
         "no/out.mp3",
         "Invalid filename: the folder 'FOLDERno' does not exist"},
        {"named pipe", "fifo", "out.wav", {}, "fifo", "Not a regular file"},
        {"named pipe, normalising", "fifo", "out.wav", {"-n", "90"}, "fifo", "Not a regular file"},
        {"named pipe, encoded", "fifo", "out.mp3", {"-a", "90"}, "fifo", "Not a regular file"},
        {"named pipe, passing through", "fifo", "out.mp3", {}, "fifo", "Not a regular file"},
        {"read-only WAV output", "in.wav", "read-only.wav", {}, "read-only.wav", "File access denied"},
        {"read-only MP3 output", "in.wav", "read-only.mp3", {"-a", "90"}, "read-only.mp3", "File access denied"},
        {"read-only MP3 output, passing through", "in.wav", "read-only.mp3", {}, "read-only.mp3", "File access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "in.wav", 44100, Tone(100, 1000, 1000));
        // The FIFO is made with no writer and the read-only files are set to 0444 anew in each
        // case's folder.
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
        ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
        for (const char* name : {"read-only.wav", "read-only.mp3"}) {
            WriteFile(folder / name, kKeep);
            ASSERT_EQ(chmod((folder / name).c_str(), 0444), 0);
        }

        const RunResult run = RunProgram(converter, With({folder / c.input, folder / c.output}, c.options));
        EXPECT_EQ(run.exitCode, 1);
        std::string message = c.message;
        // The placeholder is replaced by folder.Path() with no separator added here, so "FOLDERno"
        // becomes that text followed directly by "no".
        if (const std::size_t at = message.find("FOLDER"); at != std::string::npos) {
            message.replace(at, 6, folder.Path());
        }
        // The file named is the absolute path given on the command line, in quotes.
        EXPECT_EQ(run.err, "sondrel-convert: '" + (folder / c.named) + "': " + message + "\n");
        EXPECT_FALSE(Exists(folder / "started"));
        // No dot-named temporary file may remain beside the output after the refusal.
        EXPECT_EQ(NamesStartingWith(folder.Path(), "."), std::vector<std::string>{}) << "no temporary file";
        EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
        // The read-only files keep their bytes in every case, not just the cases that named them.
        EXPECT_EQ(ReadFile(folder / "read-only.wav"), kKeep);
        EXPECT_EQ(ReadFile(folder / "read-only.mp3"), kKeep);
    }
}

TEST(CliRefusal, OutputThatNamesTheInput) {
    struct Case {
        const char* name;
        std::string input;  // relative to the folder, which is the current one
        std::string output;
        std::vector<std::string> options;
        const char* message;
    };
    // Names are relative because the run's working directory is the folder.
    const Case cases[] = {
        {"the same name", "in.wav", "in.wav", {}, "the output must not be the input"},
        {"letter case aside", "in.wav", "IN.WAV", {}, "the output must not be the input"},
        {"another path", "in.wav", "./sub/../in.wav", {}, "the output must not be the input"},
        {"a symbolic link", "in.wav", "link.wav", {"-n", "90"}, "the output must not be the input"},
        {"an encoded name linked to the input", "in.wav", "link.mp3", {}, "the output must not be the input"},
        // Checked before the bitrate is read, as the window checks it.
        {"with a bitrate that is no number", "in.wav", "in.wav", {"-b", "fast"}, "the output must not be the input"},
        {"the temporary file is the input",
         "Brolix.Tmp",
         "out.mp3",
         {"-a", "100"},
         "the temporary file 'Brolix.Tmp' must not be the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / c.input, 44100, Tone(100, 1000, 1000));
        ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
        // Both links are made in every case and point at that case's input, which is Brolix.Tmp in
        // the last case.
        ASSERT_EQ(symlink((folder / c.input).c_str(), (folder / "link.wav").c_str()), 0);
        ASSERT_EQ(symlink((folder / c.input).c_str(), (folder / "link.mp3").c_str()), 0);
        const std::string input = ReadFile(folder / c.input);

        const RunResult run = RunProgram(converter, With({c.input, c.output}, c.options), folder.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "sondrel-convert: " + std::string(c.message) + "\n");
        // The input must still hold exactly the bytes it had before the refused run.
        EXPECT_EQ(ReadFile(folder / c.input), input);
        EXPECT_FALSE(Exists(folder / "started"));
    }
}

}  // namespace
