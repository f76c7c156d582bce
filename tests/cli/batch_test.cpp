// sondrel-convert INPUT... -o DIR -e EXT: many files, each converted as the
// single-file form converts it, several at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "cli_support.h"

namespace {

// What follows a usage error.
const std::string kTryHelp = "Try 'sondrel-convert --help' for more information.\n";

using Arguments = std::vector<std::string>;

// Takes `first` by value, so the caller's vector is left as it was, and returns its elements
// followed by those of `second`. The tests use it to put shared options ahead of the "--" and the
// file names.
Arguments Joined(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Writes the file that follows "-output", or fails for an input whose name
// holds "bad", as a transcoder that cannot encode it would.
const std::string kPickyTranscoder = std::string(kRecordArguments) +
                                     "case \"$input\" in *bad*) echo 'cannot encode' >&2; exit 3;; esac\n"
                                     "printf encoded > \"$output\"\n";

// Runs a batch with names relative to the music folder, then checks each output byte for byte
// against a single-file conversion of the same input with the same options. The expected names
// show how an output name is made: the last extension gives way to the one given, in its letter
// case ("live.set.wav" -> "live.set.WAV"), and a name with no extension has it appended.
TEST(CliBatch, EachInputAsItsSingleConversion) {
    TempFolder folder;
    const std::string music = folder / "music";
    ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
    WriteWave(music + "/a.wav", 44100, Tone(70000, 20000, -12000));
    WriteWave(music + "/live.set.wav", 32000, Tone(3000, 3000, 3000));
    WriteWave(music + "/no extension", 48000, Tone(2000, 1000, 2000));
    // The leading dash makes this name look like an option. It is read as an input only because it
    // follows "--", in the batch and in the single run alike.
    WriteWave(music + "/-dash.wav", 44100, Tone(1000, 500, 500));
    const Arguments options = {"-n", "90", "-s", "48000"};

    // The working folder is the music folder, so the bare input names resolve there. "out/new"
    // does not exist yet, so the batch has to create both levels.
    const RunResult run =
        RunProgram(ConverterPath(),
                   Joined({"-o", folder / "out/new", "-e", "WAV"},
                          Joined(options, {"--", "a.wav", "live.set.wav", "no extension", "-dash.wav"})),
                   music);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // On success the summary on stderr gives the count of files and the output folder as it was
    // typed.
    EXPECT_EQ(run.err, "sondrel-convert: 4 files converted into '" + (folder / "out/new") + "'\n");
    const std::pair<const char*, const char*> outputs[] = {{"a.wav", "a.WAV"},
                                                           {"live.set.wav", "live.set.WAV"},
                                                           {"no extension", "no extension.WAV"},
                                                           {"-dash.wav", "-dash.WAV"}};
    for (const auto& [input, output] : outputs) {
        SCOPED_TRACE(input);
        // Every reference conversion goes to the same single.wav, overwritten on each pass, so
        // each comparison uses only the file just written.
        const RunResult single = Convert(Joined(options, {"--", music + "/" + input, folder / "single.wav"}));
        ASSERT_EQ(single.exitCode, 0) << single.err;
        EXPECT_EQ(ReadFile(folder / "out/new/" + output), ReadFile(folder / "single.wav"));
    }

    // Options and inputs may come in any order: -q and the input come ahead of -o and -e. The
    // lower-case "wav" gives "a.wav".
    const RunResult quiet = RunProgram(ConverterPath(), {"-q", music + "/a.wav", "-o", folder / "quiet", "-e", "wav"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << "no summary under -q when all went well";
    EXPECT_TRUE(Exists(folder / "quiet/a.wav"));
}

// The expected stderr is the same with and without -q, so errors and the failure summary are
// printed either way. An input that is not audio, is missing or is refused by the transcoder does
// not keep the others from being converted.
TEST(CliBatch, FailingInputsDoNotStopTheOthers) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        TempFolder folder;
        WriteFakeTranscoder(folder, kPickyTranscoder);
        // The converter is copied next to the fake transcoder because the transcoder is looked for
        // in the program's own folder.
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "a.wav", 44100, Tone(1000, 5000, 5000));
        WriteFile(folder / "text.wav", "This is a text file, not a WAV file at all, long enough for any header.\n");
        WriteWave(folder / "bad.wav", 44100, Tone(1000, 5000, 5000));
        WriteWave(folder / "b.wav", 44100, Tone(1000, 5000, 5000));

        // One job at a time, so that the messages come in a known order.
        Arguments arguments = {"a.wav", "text.wav", "missing.wav", "bad.wav", "b.wav", "-o",
                               "out",   "-e",       "mp3",         "-j",      "1"};
        if (quiet) arguments.push_back("-q");
        const RunResult run = RunProgram(converter, arguments, folder.Path());
        // One failed input is enough to make the exit status 1. The failed names are listed in the
        // order they were given.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "sondrel-convert: " + NotAudioMessage("text.wav") + "\n" +
                               "sondrel-convert: 'missing.wav': File not found\n"
                               "sondrel-convert: 'bad.wav': The transcoder failed (exit status 3): cannot encode\n"
                               "sondrel-convert: 2 of 5 files converted into 'out', 3 failed\n"
                               "sondrel-convert: failed: 'text.wav', 'missing.wav', 'bad.wav'\n");
        EXPECT_EQ(ReadFile(folder / "out/a.mp3"), "encoded");
        EXPECT_EQ(ReadFile(folder / "out/b.mp3"), "encoded");
        // No file by the output name appears for an input the transcoder refused.
        EXPECT_FALSE(Exists(folder / "out/bad.mp3"));
    }
}

// The bitrate rule is checked for each input at its own sample rate. 224 kbps passes for the 44100
// Hz file and fails for the 22050 Hz one, whose message ends with the nearest allowed bitrate,
// 160, as an option to try.
TEST(CliBatch, OptionsWrongForSomeFilesFailOnlyThose) {
    TempFolder folder;
    WriteFakeTranscoder(folder, kPickyTranscoder);
    const std::string converter = CopyConverterInto(folder);
    WriteWave(folder / "cd.wav", 44100, Tone(1000, 5000, 5000));
    WriteWave(folder / "low.wav", 22050, Tone(1000, 5000, 5000));
    // MPEG-1 Layer II takes 224 kbps at 44100 Hz, MPEG-2 not at 22050 Hz.
    const RunResult run =
        RunProgram(converter, {"cd.wav", "low.wav", "-o", "out", "-e", "mp2", "-b", "224"}, folder.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "sondrel-convert: 'low.wav': Bitrate 224 kbps is not allowed for MP2 at 22050 Hz; allowed: 8, 16, 24, "
              "32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 kbps\nTry -b 160\n"
              "sondrel-convert: 1 of 2 files converted into 'out', 1 failed\n"
              "sondrel-convert: failed: 'low.wav'\n");
    EXPECT_EQ(ReadFile(folder / "out/cd.mp2"), "encoded");
}

// Clashes among the inputs and their output names are found before any job starts. Each case
// expects its messages, then "the batch was not started" and exit status 1. It also expects no
// output folder, a transcoder that never ran and an input left unchanged.
TEST(CliBatch, RefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        Arguments arguments;  // run in a folder holding in/a.wav, in/A.wav, other/a.wav, low.wav (22050 Hz)
        const char* message;
    };
    const std::string allowedMp3 = "32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 kbps";
    // The expected messages compare output names without regard to letter case: "in/A.wav" clashes
    // with "in/a.wav" at "out/a.wav", and "in/a.WAV" counts as replacing "in/a.wav". Every clash
    // found is reported, not only the first.
    const Case cases[] = {
        {"one name twice",
         {"in/a.wav", "in/a.wav", "-o", "out", "-e", "mp3"},
         "sondrel-convert: 'in/a.wav' is given twice\n"},
        {"one file by two names",
         {"in/a.wav", "./in/../in/a.wav", "-o", "out", "-e", "wav"},
         "sondrel-convert: 'in/a.wav' and './in/../in/a.wav' are the same file\n"},
        {"names that differ in letter case only",
         {"in/a.wav", "in/A.wav", "-o", "out", "-e", "wav"},
         "sondrel-convert: 'in/a.wav' and 'in/A.wav' would both be written to 'out/a.wav'\n"},
        {"one name in two folders",
         {"in/a.wav", "other/a.wav", "-o", "out", "-e", "ac3"},
         "sondrel-convert: 'in/a.wav' and 'other/a.wav' would both be written to 'out/a.ac3'\n"},
        {"outputs that would replace their inputs",
         {"in/a.wav", "other/a.wav", "-o", "in/", "-e", "WAV"},
         "sondrel-convert: 'in/a.WAV' would replace the input 'in/a.wav'\n"
         "sondrel-convert: 'in/a.wav' and 'other/a.wav' would both be written to 'in/a.WAV'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The fake transcoder only leaves a "started" file beside itself, so any run of it would
        // show.
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        ASSERT_EQ(mkdir((folder / "in").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder / "other").c_str(), 0755), 0);
        for (const char* name : {"in/a.wav", "in/A.wav", "other/a.wav"})
            WriteWave(folder / name, 44100, Tone(100, 1, 1));
        // The input's bytes are kept to prove it was neither replaced nor changed.
        const std::string input = ReadFile(folder / "in/a.wav");

        const RunResult run = RunProgram(converter, c.arguments, folder.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, std::string(c.message) + "sondrel-convert: the batch was not started\n");
        EXPECT_FALSE(Exists(folder / "out"));
        EXPECT_FALSE(Exists(folder / "started"));
        EXPECT_EQ(ReadFile(folder / "in/a.wav"), input);
    }
}

// Option values that are wrong for every input are refused before any job starts. Every message
// names 44100 Hz: "missing.wav" cannot be read, so the first readable input, "cd.wav", stands for
// the batch, though "dvd.wav" is 48000 Hz.
TEST(CliBatch, OptionsWrongForEveryFileRefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        Arguments options;
        std::string message;
    };
    // A bitrate text that is no number gets the AC3 values allowed at 44100 Hz on a second line,
    // but for WAV output only the integer message. Both end with the help hint.
    const Case cases[] = {
        {"bitrate MP3 never takes",
         {"-e", "mp3", "-b", "448"},
         "Bitrate 448 kbps is not allowed for MP3 at 44100 Hz; allowed: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, "
         "192, 224, 256, 320 kbps\n"},
        {"the first readable input's refusal stands for all",
         {"-e", "mp2", "-b", "56"},
         "Bitrate 56 kbps is not allowed for MP2 at 44100 Hz; allowed: 64, 96, 112, 128, 160, 192, 224, 256, 320, "
         "384 kbps\n"},
        {"bitrate that is no number",
         {"-e", "ac3", "-b", "abc"},
         "--bitrate: 'abc' is not a valid integer value\nAC3 at 44100 Hz takes 32, 40, 48, 56, 64, 80, 96, 112, 128, "
         "160, 192, 224, 256, 320, 384, 448, 512, 576, 640 kbps\n" +
             kTryHelp},
        {"bitrate that is no number, WAV output",
         {"-e", "wav", "-b", "abc"},
         "--bitrate: 'abc' is not a valid integer value\n" + kTryHelp},
        {"a sample rate AC3 cannot carry",
         {"-e", "ac3", "-s", "22050", "-a", "90"},
         "Sample rate 22050 Hz is not allowed for AC3; allowed: 32000, 44100, 48000 Hz\n"},
        {"frame rate that is no number",
         {"-e", "wav", "-f", "25:fast"},
         "--fps: 'fast' is not a valid floating point value (use '.' as the decimal separator)\n" + kTryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFakeTranscoder(folder, "touch \"$(dirname \"$0\")/started\"\n");
        const std::string converter = CopyConverterInto(folder);
        WriteWave(folder / "cd.wav", 44100, Tone(100, 1, 1));
        WriteWave(folder / "dvd.wav", 48000, Tone(100, 1, 1));

        const RunResult run =
            RunProgram(converter, Joined({"missing.wav", "cd.wav", "dvd.wav", "-o", "out"}, c.options), folder.Path());
        // A number text that is no number is a mistake in the command line.
        EXPECT_EQ(run.exitCode, run.err.find("is not a valid") != std::string::npos ? 2 : 1);
        // Each case expects a single refusal for the whole batch, with no per-file lines and no
        // summary.
        EXPECT_EQ(run.err, "sondrel-convert: " + c.message);
        EXPECT_FALSE(Exists(folder / "out"));
        EXPECT_FALSE(Exists(folder / "started"));
    }
}

// Each case is a command-line mistake: exit status 2, one message followed by the help hint, and
// no output folder made. The input file exists, so the refusal comes from the options alone.
TEST(CliBatch, UsageErrors) {
    struct Case {
        const char* name;
        Arguments arguments;
        const char* message;
    };
    const Case cases[] = {
        {"folder without extension", {"in.wav", "-o", "out"}, "--output-folder needs --extension"},
        {"extension without folder", {"in.wav", "-e", "mp3"}, "--extension needs --output-folder"},
        {"no input", {"-o", "out", "-e", "mp3"}, "at least one INPUT is needed"},
        {"unknown extension",
         {"in.wav", "-o", "out", "-e", "ogg"},
         "--extension takes wav, flac, mp2, mp3 or ac3, not 'ogg'"},
        {"extension with its point",
         {"in.wav", "-o", "out", "-e", ".mp3"},
         "--extension takes wav, flac, mp2, mp3 or ac3, not '.mp3'"},
        {"no jobs",
         {"in.wav", "-o", "out", "-e", "mp3", "-j", "0"},
         "--jobs takes a whole number from 1 to 99, not '0'"},
        {"too many jobs",
         {"in.wav", "-o", "out", "-e", "mp3", "--jobs=100"},
         "--jobs takes a whole number from 1 to 99, not '100'"},
        {"jobs not a number",
         {"in.wav", "-o", "out", "-e", "mp3", "-j", "2x"},
         "--jobs takes a whole number from 1 to 99, not '2x'"},
        {"jobs without a batch",
         {"in.wav", "out.wav", "-j", "2"},
         "--jobs is for a batch, with --output-folder and --extension"},
        {"measuring is for one file",
         {"in.wav", "-o", "out", "-e", "wav", "-m"},
         "--measure takes one INPUT, not a batch"},
        {"combination the window cannot make",
         {"in.wav", "-o", "out", "-e", "wav", "-r", "50"},
         "--right needs --normalise or --amplify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteWave(folder / "in.wav", 44100, Tone(100, 1, 1));
        const RunResult run = RunProgram(ConverterPath(), c.arguments, folder.Path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "sondrel-convert: " + std::string(c.message) +
                               "\nTry 'sondrel-convert --help' for more information.\n");
        EXPECT_FALSE(Exists(folder / "out"));
    }
}

// Two jobs must run at the same time. Each fake transcoder marks its start beside its output, then
// waits up to 1000 rounds of 10 ms for two such marks, and exits with 4 if they do not appear. It
// then copies the WAV file it was handed, so each output must equal a single WAV conversion with
// the same options.
TEST(CliBatch, JobsRunAtOnceWithTemporaryFilesOfTheirOwn) {
    TempFolder folder;
    // Each job's transcoder waits until both have started, then copies the
    // WAV file it was handed into its output.
    WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                    "touch \"$output.started\"\n"
                                    "i=0\n"
                                    "while [ $(ls \"$(dirname \"$output\")\" | grep -c started) -lt 2 ]; do\n"
                                    "  i=$((i + 1)); [ $i -gt 1000 ] && exit 4; sleep 0.01\n"
                                    "done\n"
                                    "cp \"$input\" \"$output\"\n");
    const std::string converter = CopyConverterInto(folder);
    // The two inputs differ in sample rate and in their tones' arguments, so outputs swapped or
    // mixed between the jobs would not match.
    WriteWave(folder / "a.wav", 44100, Tone(20000, 8000, 8000, 0.01));
    WriteWave(folder / "b.wav", 48000, Tone(30000, 3000, -3000, 0.003));
    ASSERT_EQ(Convert({folder / "a.wav", folder / "expected-a.wav", "-a", "90"}).exitCode, 0);
    ASSERT_EQ(Convert({folder / "b.wav", folder / "expected-b.wav", "-a", "90"}).exitCode, 0);

    const RunResult run =
        RunProgram(converter, {"a.wav", "b.wav", "-a", "90", "-o", "out", "-e", "mp3", "-j", "2"}, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "out/a.mp3"), ReadFile(folder / "expected-a.wav"));
    EXPECT_EQ(ReadFile(folder / "out/b.mp3"), ReadFile(folder / "expected-b.wav"));
    // No file whose name starts with "Brolix" is left in the output folder after both jobs.
    EXPECT_EQ(NamesStartingWith(folder / "out", "Brolix"), std::vector<std::string>{});
}

// Checks progress shown on a terminal. Each line starts with "\r\033[K", which returns to the
// start of the line and clears it, then "[done/total done]" and the input's name. The final
// summary overwrites the last progress line the same way.
TEST(CliBatch, ProgressOnATerminal) {
    TempFolder folder;
    // A 150-letter name would make a line wider than the terminal, so its progress line must be
    // shortened.
    const std::string longName = std::string(150, 'x') + ".wav";
    WriteWave(folder / "a.wav", 44100, Tone(1000, 1, 1));
    WriteWave(folder / longName, 44100, Tone(1000, 1, 1));
    const Arguments arguments = {folder / "a.wav", folder / longName, "-o", folder / "out", "-e", "wav", "-j", "1"};

    const RunResult shown = RunOnTerminal(ConverterPath(), arguments);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("\r\033[K[0/2 done] a.wav"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("\r\033[K[1/2 done] xxxx"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("\r\033[Ksondrel-convert: 2 files converted into '" + (folder / "out") + "'"),
              std::string::npos)
        << shown.err;
    // A line wider than the terminal (80 columns here) would wrap, and "\r"
    // would no longer return to its start.
    for (std::size_t at = 0; (at = shown.err.find("\033[K[", at)) != std::string::npos; ++at) {
        // Each progress line runs from its escape sequence to the next "\r" or "\n". Less the
        // three bytes of "\033[K", it must be at most 79 characters, one fewer than the 80
        // columns.
        const std::size_t end = shown.err.find_first_of("\r\n", at);
        EXPECT_LE(end - at - 3, 79u) << shown.err.substr(at);
    }

    // Under -q nothing at all reaches the terminal, progress included.
    const RunResult quiet = RunOnTerminal(ConverterPath(), Joined(arguments, {"-q", "-o", folder / "quiet"}));
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Sends SIGTERM to a batch of three with two jobs. Each fake transcoder writes its process id to a
// file beside its output, then sleeps 100 rounds of 50 ms before writing "replaced", so both are
// still running when the signal comes.
TEST(CliBatch, StopSignalStopsEveryJob) {
    TempFolder folder;
    WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                    "echo $$ > \"$output.pid\"\n"
                                    "i=0\n"
                                    "while [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done\n"
                                    "printf replaced > \"$output\"\n");
    const std::string converter = CopyConverterInto(folder);
    for (const char* name : {"a", "b", "c"}) {
        WriteWave(folder / (std::string(name) + ".wav"), 44100, Tone(1000, 5000, 5000));
    }
    ASSERT_EQ(mkdir((folder / "out").c_str(), 0755), 0);
    // An older output for "a.wav" is put in place first, to show that a stopped job does not
    // replace it.
    WriteFile(folder / "out/a.mp3", "older");

    BackgroundProgram run(converter, {folder / "a.wav", folder / "b.wav", folder / "c.wav", "-a", "90", "-o",
                                      folder / "out", "-e", "mp3", "-j", "2"});
    // Counts the ".pid" files, one for each transcoder that has started. The empty prefix lists
    // every name in the folder.
    const auto transcodersStarted = [&] {
        std::size_t started = 0;
        for (const std::string& name : NamesStartingWith(folder / "out", "")) {
            if (name.ends_with(".pid")) ++started;
        }
        return started;
    };
    ASSERT_TRUE(WaitUntil([&] { return transcodersStarted() == 2; }));
    // The signal is sent only once both transcoders have written their ids, so two jobs are in
    // flight.
    run.Signal(SIGTERM);
    const RunResult result = run.Wait(20.0);

    // 143 is 128 plus 15, SIGTERM's number: the status shells give to a run ended by that signal.
    EXPECT_EQ(result.exitCode, 143);
    EXPECT_NE(result.err.find("sondrel-convert: '" + (folder / "a.wav") + "': Cancelled by SIGTERM\n"),
              std::string::npos)
        << result.err;
    // Only the end of stderr is compared, because the two jobs' cancel messages may come in either
    // order. The summary counts all three inputs as not converted.
    const std::string summary = "sondrel-convert: stopped by SIGTERM: 0 of 3 files converted into '" +
                                (folder / "out") + "', 3 not converted\n";
    ASSERT_GE(result.err.size(), summary.size());
    EXPECT_EQ(result.err.substr(result.err.size() - summary.size()), summary);
    EXPECT_EQ(ReadFile(folder / "out/a.mp3"), "older");
    EXPECT_EQ(NamesStartingWith(folder / "out", "Brolix"), std::vector<std::string>{});
    // Each recorded transcoder process must be gone within the 5.0 wait, so stopping the batch
    // ends its children and not only the converter.
    for (const std::string& name : NamesStartingWith(folder / "out", "")) {
        if (!name.ends_with(".pid")) continue;
        const pid_t transcoder = std::stoi(ReadFile(folder / ("out/" + name)));
        EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(transcoder); }, 5.0)) << name;
    }
}

}  // namespace
