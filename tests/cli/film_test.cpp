// sondrel-convert on films: the track list (--info, --json), the track
// chosen, its sync kept and moved (--delay, --no-sync), and what reading
// mended or lost told as warnings. The films are made by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cli_support.h"
#include "ffmpeg_tool.h"

namespace {

const std::string kPicture = "-f lavfi -i color=c=black:s=32x32:r=25:d=1 ";
// A second of a chirp that starts at full swing, so that its first frame is
// no zero, in stereo.
const std::string kChirp = "-f lavfi -i aevalsrc=0.5*cos(2*PI*(200+300*t)*t)|0.25*cos(2*PI*(200+300*t)*t):s=48000:d=1 ";
const std::string kSurround =
    "-f lavfi -i aevalsrc=0.3*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.25*sin(2*PI*440*t)|0.1*sin(2*PI*55*t)|"
    "0.15*sin(2*PI*550*t)|0.12*sin(2*PI*660*t):s=48000:d=1:c=5.1 ";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    return lines;
}

// `text` as a regular expression that matches it alone.
std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The index of the first frame that is not silent; the frame count when
// every one is.
std::size_t FirstSound(const std::vector<Frame>& frames) {
    std::size_t at = 0;
    while (at < frames.size() && frames[at] == Frame{0, 0}) ++at;
    return at;
}

// Films made once for the tests that share them: a picture, a lossless
// stereo track that starts 250 ms after it (English, "Main", the default)
// and an AC3 5.1 track (French).
class CliFilm : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        Ffmpeg(kChirp + "-c:a pcm_s16le " + Source());
        Ffmpeg(kPicture + "-itsoffset 0.25 -i " + Source() + " " + kSurround +
               "-map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a:0 pcm_s16le -c:a:1 ac3 -metadata:s:a:0 language=eng "
               "-metadata:s:a:0 title=Main -metadata:s:a:1 language=fre -disposition:a:0 default "
               "-disposition:a:1 0 " +
               Film());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string File(const std::string& name) { return folder_->File(name); }
    static std::string Source() { return File("source.wav"); }
    static std::string Film() { return File("two-tracks.mkv"); }

    static TempFolder* folder_;
};
TempFolder* CliFilm::folder_ = nullptr;

TEST_F(CliFilm, InfoListsTheTracksAndWritesNothing) {
    TempFolder work;
    const RunResult run = Convert({"-i", Film()}, work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Matroska states one length, the longest track's, for all of them; it
    // names no layout for PCM.
    const std::string duration = "duration 0:00:01\\.2[0-9]{2}";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("1: pcm_s16le, 2 channels, 48000 Hz, 16-bit, "
                                                      "language eng, \"Main\", default, " +
                                                      duration + ", start \\+250 ms")))
        << lines[0];
    // The AC3 encoder's priming moves its first sample a little.
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("2: ac3, 6 channels \\(5\\.1\\(side\\)\\), 48000 Hz, language fre, " +
                                              duration + ", start -?[0-9.]+ ms")))
        << lines[1];
    EXPECT_TRUE(NamesStartingWith(work.Path(), "").empty()) << "nothing written";

    const RunResult second = Convert({"--info", Film(), "--track", "2"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Lines(second.out), std::vector<std::string>{lines[1]});

    const RunResult json = Convert({"-i", Film(), "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    for (const std::string& expected :
         {"{\"file\": \"" + Film() + "\", \"tracks\": [\n  {\"number\": 1, ",
          std::string("\"number\": 1, \"codec\": \"pcm_s16le\", \"channels\": 2, \"layout\": null, "
                      "\"sampleRate\": 48000, \"bits\": 16, \"language\": \"eng\", \"title\": \"Main\", "
                      "\"default\": true, \"durationSeconds\": 1.2"),
          std::string("\"startMs\": 250, \"description\": \"1: pcm_s16le, 2 channels, 48000 Hz, 16-bit, "
                      "language eng, \\\"Main\\\", default, duration 0:00:01.2"),
          std::string("{\"number\": 2, \"codec\": \"ac3\", \"channels\": 6, \"layout\": \"5.1(side)\", \"sampleRate\": "
                      "48000, \"bits\": null, \"language\": \"fre\", \"title\": null, \"default\": false"),
          std::string("}\n]}\n")}) {
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\nin\n" << json.out;
    }

    const RunResult measured = Convert({"-m", "--json", "-t", "2", Film()});
    EXPECT_EQ(measured.exitCode, 0) << measured.err;
    EXPECT_TRUE(std::regex_match(measured.out,
                                 std::regex("\\{\"file\": \".*\", \"integratedLufs\": -[0-9.]+, \"loudnessRangeLu\": "
                                            "[0-9.]+, \"truePeakDbtp\": -[0-9.]+, \"samplePeakDbfs\": -[0-9.]+\\}\n")))
        << measured.out;
}

TEST_F(CliFilm, RefusesBadTrackNumbersAndMisplacedOptions) {
    TempFolder work;
    const std::string out = work / "out.wav";
    const std::string noThirdTrack = Literal(Film() + "': It has no audio track 3 (it has 2)");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine;
    };
    const Case cases[] = {
        {"track 0", {"-t", "0", Film(), out}, 2, "--track takes a track number from 1 to 9999, not '0'"},
        {"negative track", {"--track=-1", Film(), out}, 2, "--track takes a track number from 1 to 9999, not '-1'"},
        {"no number", {"-t", "two", Film(), out}, 2, "--track takes a track number from 1 to 9999, not 'two'"},
        {"a fraction", {"-t", "1.5", Film(), out}, 2, "--track takes a track number from 1 to 9999, not '1.5'"},
        {"a delay that is no number",
         {"--delay", "1,5", Film(), out},
         2,
         "--delay takes ms from -3600000 to 3600000, not '1,5'"},
        {"json alone", {"--json", Film(), out}, 2, "--json needs --info or --measure"},
        {"info with an output", {"-i", Film(), out}, 2, "--info takes one INPUT and no OUTPUT"},
        {"info in a batch", {"-i", Film(), "-o", work.Path(), "-e", "wav"}, 2, "--info takes one INPUT, not a batch"},
        {"a track that is not there", {"-t", "3", Film(), out}, 1, "'" + noThirdTrack},
        {"info on a track that is not there", {"-i", Film(), "-t", "3"}, 1, "'" + noThirdTrack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Convert(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(std::regex_match(Lines(run.err).at(0), std::regex("sondrel-convert: " + c.firstLine))) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(Exists(out));
    }

    const std::string silentFilm = work / "picture.mkv";
    Ffmpeg(kPicture + "-c:v mpeg4 " + silentFilm);
    const RunResult run = Convert({silentFilm, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "sondrel-convert: '" + silentFilm + "': It has no audio track\n");
    EXPECT_FALSE(Exists(out));
}

// The output's first frame is the picture's time 0: the track's own start
// (+250 ms) and the delay, both in the input's timeline, so that a speed
// change scales them as it scales the picture.
TEST_F(CliFilm, KeepsTheTrackInSyncAndMovesItByTheDelay) {
    std::vector<Frame> source;
    {
        const std::vector<double> samples = FfmpegDecode(Source());
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            source.push_back({static_cast<std::int16_t>(samples[i]), static_cast<std::int16_t>(samples[i + 1])});
        }
    }
    ASSERT_EQ(source.size(), 48000u);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double shiftFrames;  // silence before the first source frame; negative: source frames cut
    };
    const Case cases[] = {
        {"the container's start", {}, 12000},
        {"a later start", {"--delay", "100"}, 16800},
        {"an earlier start", {"--delay", "-100.5"}, 12000 - 4824},
        {"before the track's own start", {"--delay=-300"}, -2400},
        {"as the samples come", {"--no-sync"}, 0},
        {"as they come, earlier", {"--no-sync", "--delay", "-10"}, -480},
        {"the first track chosen", {"-t", "1", "--delay", "20.02"}, 12000 + 960.96},
        {"slower picture", {"-f", "25:23.976", "--delay", "100"}, 16800 * 25 / 23.976},
        {"faster picture", {"-f", "23.976:25"}, 12000 * 23.976 / 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {Film(), work / "out.wav"});
        const RunResult run = Convert(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<Frame> output = ReadWave(work / "out.wav").frames;
        if (c.shiftFrames >= 0) {
            // Linear interpolation reaches the first source frame from the
            // silence before it: within a frame.
            EXPECT_NEAR(static_cast<double>(FirstSound(output)), c.shiftFrames, 1.0);
        }
        if (c.options.empty() || c.options[0] != "-f") {
            // Without a speed change the frames are the source's, moved to
            // the whole frame.
            const auto shift = static_cast<long>(std::llround(c.shiftFrames));
            const long first = std::max(0L, -shift);
            ASSERT_EQ(static_cast<long>(output.size()), 48000 + shift);
            EXPECT_TRUE(std::equal(source.begin() + first, source.end(), output.begin() + first + shift));
        }
    }
}

TEST_F(CliFilm, WarnsOfWhatReadingMendedOrLost) {
    TempFolder work;
    const std::string stereo = "-f lavfi -i sine=f=440:d=4:r=48000 ";
    const std::string damaged = work / "damaged.mkv";
    Ffmpeg(stereo + "-c:a ac3 " + damaged);
    DamageAc3Frames(damaged, {10, 20});
    const std::string cut = work / "cut.mkv";
    Ffmpeg(stereo + kPicture + "-map 0:a -map 1:v -c:v mpeg4 -c:a ac3 " + cut);
    std::string bytes = ReadFile(cut);
    WriteFile(cut, bytes.substr(0, bytes.size() / 2 + 7));
    const std::string gap = work / "gap.mkv";
    Ffmpeg(kPicture + "-i " + Source() + " -map 0:v -map 1:a -af asetpts='if(gte(T,0.5),PTS+0.5/TB,PTS)' " +
           "-c:v mpeg4 -c:a pcm_s16le " + gap);

    struct Case {
        std::string input;
        std::string warning;  // a pattern
    };
    const Case cases[] = {
        {damaged, "2 damaged frames replaced by silence, at 0:00:00\\.3[0-9]{2}, 0:00:00\\.6[0-9]{2}"},
        {cut, "the input breaks off at 0:00:0[12]\\.[0-9]{3}: converted up to there"},
        {gap, "1 gap in the timestamps filled with silence \\(2[34][0-9]{3} frames\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for (const char* output : {"out.wav", "out-float.wav"}) {
            std::vector<std::string> arguments{c.input, work / output};
            if (std::string(output) == "out-float.wav") arguments.insert(arguments.begin(), {"--bits", "24"});
            const RunResult run = Convert(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(std::regex_match(
                run.err, std::regex("sondrel-convert: '" + Literal(c.input) + "': warning: " + c.warning + "\n")))
                << run.err;
            EXPECT_GT(FileSize(work / output), 44000u);
        }
    }
    // A batch names the file once, as it names it in its other messages.
    const RunResult batch = Convert({"damaged.mkv", "-o", "out", "-e", "wav"}, work.Path());
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_TRUE(batch.err.starts_with("sondrel-convert: 'damaged.mkv': warning: 2 damaged frames")) << batch.err;
}

// A batch takes films as it takes audio files: the default track of each,
// or the one --track names for all, in sync and delayed alike.
TEST_F(CliFilm, BatchConvertsFilmsWithTheTrackChosenForAll) {
    TempFolder work;
    std::filesystem::copy_file(Film(), work / "film.mkv");
    std::filesystem::copy_file(Source(), work / "sound.wav");
    const RunResult run =
        Convert({"--delay", "10", "-j", "2", "film.mkv", "sound.wav", "-o", "out", "-e", "wav"}, work.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "sondrel-convert: 2 files converted into 'out'\n");
    EXPECT_EQ(FirstSound(ReadWave(work / "out/film.wav").frames), 12000u + 480u);
    EXPECT_EQ(FirstSound(ReadWave(work / "out/sound.wav").frames), 480u);

    const RunResult second = Convert({"-t", "2", "film.mkv", "sound.wav", "-o", "second", "-e", "wav"}, work.Path());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("sondrel-convert: 'sound.wav': It has no audio track 2 (it has 1)\n"), std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("sondrel-convert: 1 of 2 files converted into 'second', 1 failed\n"), std::string::npos)
        << second.err;
    // The AC3 5.1 track, downmixed to stereo.
    EXPECT_NEAR(static_cast<double>(ReadWave(work / "second/film.wav").frames.size()), 48000.0, 2000.0);
}

}  // namespace
