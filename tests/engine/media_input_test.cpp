// Films and coded audio read through libavformat: every codec and container
// decodes as ffmpeg decodes it, the track sits in sync with the picture, a
// delay moves it, gaps are filled, damage and truncation are reported, and
// playlists are refused. The files are made by the ffmpeg tool at test time.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "base/errors.h"
#include "ffmpeg_tool.h"
#include "io/audio_input.h"
#include "wav_fixture.h"

using fixture::ErrorOf;

namespace {

// Every sample of an input, interleaved.
std::vector<double> ReadAll(AudioInput& input) {
    // Reads in blocks of 1000 frames until the input says it is finished. Only the first frames ×
    // channels values of each block are appended, so a short last read adds no values left over
    // from the block before.
    const auto channels = static_cast<std::size_t>(input.Format().channels);
    std::vector<double> samples;
    std::vector<double> block(1000 * channels);
    while (!input.Finished()) {
        const std::size_t frames = input.ReadSamples(block.data(), 1000);
        // A read of zero frames also ends the loop, so an input that never reports itself finished
        // cannot keep the test spinning.
        if (frames == 0) break;
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(frames * channels));
    }
    return samples;
}

// A failed open is recorded as a test failure but still returns null. Callers either assert on the
// result or skip the case with continue.
std::unique_ptr<AudioInput> Open(const std::string& file, InputOptions options = {}) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(file, options);
    EXPECT_NE(input, nullptr) << file;
    return input;
}

// With keepSync off, the reader does not move the track to the picture's time 0. This lets its
// samples be compared one for one with what the ffmpeg tool decodes from the same file.
InputOptions AsTheyCome() {
    InputOptions options;
    options.keepSync = false;
    return options;
}

// Sources: a second of a few sines, in stereo or 5.1, and a picture.
const std::string kStereo = "-f lavfi -i aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=48000:d=1:c=stereo ";
// Six sines, one per channel and each with its own frequency and amplitude, laid out as 5.1. Like
// the other sources, it ends in a space so that the pieces join into one command line.
const std::string kSurround =
    "-f lavfi -i aevalsrc=0.3*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.25*sin(2*PI*440*t)|0.1*sin(2*PI*55*t)|"
    "0.15*sin(2*PI*550*t)|0.12*sin(2*PI*660*t):s=48000:d=1:c=5.1 ";
// A black 32×32 picture at 25 frames a second, lasting the given number of seconds.
std::string Picture(int seconds) {
    return "-f lavfi -i color=c=black:s=32x32:r=25:d=" + std::to_string(seconds) + " ";
}
const std::string kPicture = Picture(1);

// Files made once for the tests that share them.
class MediaInput : public testing::Test {
protected:
    // The folder is created once for the whole suite and deleted after its last test. Every test
    // writes into it, and files made by one case of a test can be reused by a later case.
    static void SetUpTestSuite() { folder_ = new TempFolder(); }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string File(const std::string& name) { return folder_->File(name); }

    // Owned by the suite: created in SetUpTestSuite, deleted and set to null in TearDownTestSuite.
    static TempFolder* folder_;
};
TempFolder* MediaInput::folder_ = nullptr;

TEST_F(MediaInput, DecodesEveryCodecAndContainerAsFfmpegDoes) {
    struct Case {
        const char* file;
        std::string sources;  // audio first, then the picture where there is one
        const char* codec;
        bool lossless;
    };
    // Takes the audio from the first input and the picture from the second. The transport streams
    // and VOB files get MPEG-2 video instead of MPEG-4.
    const std::string withPicture = "-map 0:a -map 1:v -c:v mpeg4 ";
    const std::string withMpegPicture = "-map 0:a -map 1:v -c:v mpeg2video ";
    const Case cases[] = {
        {"ac3.mkv", kSurround + kPicture + withPicture, "-c:a ac3", false},
        {"eac3.mp4", kStereo + kPicture + withPicture, "-c:a eac3", false},
        {"dts.ts", kSurround + kPicture + withMpegPicture, "-c:a dca -strict -2", false},
        {"truehd.mkv", kSurround, "-c:a truehd -strict -2", true},
        {"aac.m4a", kStereo, "-c:a aac", false},
        {"mp2.vob", kStereo + kPicture + withMpegPicture, "-c:a mp2 -f vob", false},
        {"mp3.avi", kStereo + kPicture + withPicture, "-c:a libmp3lame", false},
        {"opus.webm", kStereo, "-c:a libopus", false},
        {"vorbis.mka", kStereo, "-c:a libvorbis", false},
        {"flac.mkv", kSurround + kPicture + withPicture, "-c:a flac", true},
        {"alac.mov", kStereo + kPicture + withPicture, "-c:a alac", true},
        {"pcm.avi", kStereo + kPicture + withPicture, "-c:a pcm_s16le", true},
        {"pcm24.mkv", kStereo, "-c:a pcm_s24le", true},
        {"bluray.m2ts", kSurround + kPicture + withMpegPicture, "-c:a pcm_bluray", true},
        {"dvd.vob", kStereo + kPicture + withMpegPicture, "-c:a pcm_dvd -f vob", true},
        {"aac.ts", kStereo + kPicture + withMpegPicture, "-c:a aac", false},
        {"track.ac3", kSurround, "-c:a ac3", false},
        {"track.eac3", kStereo, "-c:a eac3", false},
        {"track.dts", kStereo, "-c:a dca -strict -2", false},
        {"track.thd", kStereo, "-c:a truehd -strict -2", true},
        {"track.aac", kStereo, "-c:a aac", false},
        {"track.mp2", kStereo, "-c:a mp2", false},
        {"ac3.wav", kStereo, "-c:a ac3", false},
    };
    // For each case, makes the file with the ffmpeg tool, decodes it with our reader and with
    // ffmpeg, and compares the two sample for sample.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = File(c.file);
        Ffmpeg(c.sources + c.codec + " " + (file));
        const std::unique_ptr<AudioInput> input = Open(file, AsTheyCome());
        // Open has already recorded the failure, so the case is skipped rather than dereferencing
        // null.
        if (!input) continue;
        const std::vector<double> ours = ReadAll(*input);
        const std::vector<double> theirs = FfmpegDecode(file);
        ASSERT_EQ(ours.size(), theirs.size());
        // One step of the track's resolution for lossless codes; 1e-4 of
        // full scale for lossy ones.
        const double tolerance = c.lossless ? std::ldexp(1.0, 16 - input->Format().bits) : 1e-4 * 32768.0;
        double largest = 0.0;
        for (std::size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::fabs(ours[i] - theirs[i]));
        // Worked tolerances on the 16-bit scale: a 24-bit lossless track gives ldexp(1, 16 − 24) =
        // 1/256, a 16-bit one gives 1.0, and a lossy codec gives 1e-4 × 32768 ≈ 3.28.
        EXPECT_LE(largest, tolerance);
        // The sources peak at 0.2 to 0.3 of full scale, several thousand on this scale, so a
        // maximum under 1000 means the decode produced near silence.
        EXPECT_GT(*std::max_element(ours.begin(), ours.end()), 1000.0) << "silence instead of the sines";
        // 16-bit stereo takes the classic path, whose blocks hold the same.
        if (IsSixteenBitContent(input->Format()) && input->Format().channels == 2) {
            const std::unique_ptr<AudioInput> again = Open(file, AsTheyCome());
            std::vector<StereoFrame> block(kBlockFrames);
            std::vector<double> frames;
            while (!again->Finished()) {
                // Each call fills up to kBlockFrames frames and returns how many of them are
                // valid.
                const std::size_t n = again->ReadStereoBlock(block.data());
                for (std::size_t i = 0; i < n; ++i)
                    frames.insert(frames.end(), {1.0 * block[i].left, 1.0 * block[i].right});
            }
            EXPECT_EQ(frames, theirs);
        }
        // Clean files must report no damaged frames and no break-off point.
        EXPECT_EQ(input->Report().damagedFrames, 0u);
        EXPECT_FALSE(input->Report().brokeOffAt);
    }
}

TEST_F(MediaInput, SurroundTracksNameTheirSpeakers) {
    const std::string file = File("surround.mkv");
    Ffmpeg(kSurround + "-c:a ac3 " + (file));
    const std::unique_ptr<AudioInput> input = Open(file);
    ASSERT_NE(input, nullptr);
    using namespace speaker;
    const std::vector<std::uint32_t> expected{kFrontLeft,    kFrontRight, kFrontCentre,
                                              kLowFrequency, kSideLeft,   kSideRight};
    // The speakers are expected in this order for the 5.1 source, one entry per decoded channel.
    EXPECT_EQ(input->Format().speakers, expected);
    // The AC3 track is expected to be reported as floating point rather than as integer samples.
    EXPECT_TRUE(input->Format().floatingPoint);
}

// A broadcast's AC3 goes from stereo to 5.1 and back: the later frames are
// brought to the first frames' layout.
TEST_F(MediaInput, FollowsAChangeOfLayoutMidStream) {
    const std::string stereo = File("stereo-part.ac3");
    const std::string surround = File("surround-part.ac3");
    Ffmpeg(kStereo + "-c:a ac3 " + stereo);
    Ffmpeg(kSurround + "-c:a ac3 " + surround);
    const std::vector<std::uint8_t> first = fixture::ReadBytes(stereo);
    const std::vector<std::uint8_t> second = fixture::ReadBytes(surround);
    // Joins the raw AC3 streams as stereo, then 5.1, then stereo again, so the layout changes
    // twice within one file.
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    both.insert(both.end(), first.begin(), first.end());
    const std::string switching = File("switching.ac3");
    fixture::WriteBytes(switching, both);

    const std::unique_ptr<AudioInput> input = Open(switching);
    ASSERT_NE(input, nullptr);
    // The format follows the first frames, which are stereo, and stays stereo for the whole file.
    EXPECT_EQ(input->Format().channels, 2);
    const std::vector<double> ours = ReadAll(*input);
    const std::size_t stereoFrames = FfmpegDecode(stereo).size() / 2;
    const std::size_t surroundFrames = FfmpegDecode(surround).size() / 6;
    // Every part comes out in two channels: two stereo parts plus the 5.1 part, counted in frames
    // and doubled for the interleaved values.
    ASSERT_EQ(ours.size(), 2 * (2 * stereoFrames + surroundFrames));
    // Counts converted AC3 frames of 1536 samples each. For example, a 5.1 part that decodes to
    // 49152 frames would give 32.
    EXPECT_EQ(input->Report().convertedFrames, surroundFrames / 1536);
    // The 5.1 part is heard in stereo, not left out.
    const auto middle = ours.begin() + static_cast<long>(2 * (stereoFrames + surroundFrames / 2));
    EXPECT_GT(*std::max_element(middle, middle + 2000), 1000.0);
}

// The output's first frame sits at the picture's time 0: a track that
// starts later gets silence first, one that starts earlier loses its first
// frames; the delay moves it further. Lossless tracks, so that the frames
// can be matched exactly with the source's.
TEST_F(MediaInput, KeepsTheTrackInSyncWithThePicture) {
    const std::string source = File("sync-source.wav");
    // A tone whose frequency rises over the second, so a match found at one shift is unlikely to
    // hold at a neighbouring shift.
    Ffmpeg("-f lavfi -i aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=1 -c:a pcm_s16le " + (source));
    const std::vector<double> original = FfmpegDecode(source);
    struct Case {
        const char* file;
        const char* codec;  // with the picture's; none for a file made above
        double offsetSeconds;
        double delayMs;
        bool keepSync;
        double expectedMs;
        double reportedMs;  // the shift the reader made: none where the container's edit list cuts
    };
    const Case cases[] = {
        {"late.mkv", "-c:v mpeg4 -c:a pcm_s16le", 0.25, 0, true, 250, 250},
        {"early.mkv", "-c:v mpeg4 -c:a pcm_s16le", -0.12, 0, true, -120, -120},
        {"even.mkv", "-c:v mpeg4 -c:a pcm_s16le", 0, 0, true, 0, 0},
        {"late.mov", "-c:v mpeg4 -c:a alac", 0.25, 0, true, 250, 250},
        {"early.mov", "-c:v mpeg4 -c:a alac", -0.12, 0, true, -120, 0},
        {"late.m2ts", "-c:v mpeg2video -c:a pcm_bluray", 0.25, 0, true, 250, 250},
        {"early.m2ts", "-c:v mpeg2video -c:a pcm_bluray", -0.12, 0, true, -120, -120},
        {"even.m2ts", "-c:v mpeg2video -c:a pcm_bluray", 0, 0, true, 0, 0},
        {"late.mkv", "", 0, 100, true, 350, 350},
        {"early.mkv", "", 0, -37.5, true, -157.5, -157.5},
        {"late.mkv", "", 0, 100, false, 100, 100},
        {"early.m2ts", "", 0, 20.02, false, 20.02, 20.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " delay " + std::to_string(c.delayMs) + (c.keepSync ? "" : " as they come"));
        const std::string file = File(c.file);
        // An empty codec string means the file already exists and is reused.
        if (*c.codec != '\0') {
            // -itsoffset shifts the input that follows it, the audio source, against the picture.
            Ffmpeg(kPicture + "-itsoffset " + std::to_string(c.offsetSeconds) + " -i " + (source) +
                   " -map 0:v -map 1:a " + c.codec + " " + (file));
        }
        InputOptions options;
        options.delayMs = c.delayMs;
        options.keepSync = c.keepSync;
        const std::unique_ptr<AudioInput> input = Open(file, options);
        if (!input) continue;
        const std::vector<double> ours = ReadAll(*input);
        // At 48 kHz a millisecond is 48 frames: for example, −157.5 ms gives −7560 frames.
        const auto expected = static_cast<long>(std::lround(c.expectedMs * 48.0));
        // The reported shift must lie within one frame of reportedMs × 48. For early.mov that
        // figure is 0.
        EXPECT_NEAR(static_cast<double>(input->Report().startShiftFrames), c.reportedMs * 48.0, 1.0);
        // The source frame k is output frame k + shift, for a shift within
        // one frame of the one expected.
        bool found = false;
        // Tries shifts one frame either side of the expected one. A negative shift skips that many
        // source values, since they were cut, and count is bounded by whichever of the two signals
        // runs out first.
        for (long shift = expected - 1; shift <= expected + 1 && !found; ++shift) {
            const long first = std::max(0L, -shift);
            const long count =
                std::min(static_cast<long>(original.size()) - first, static_cast<long>(ours.size()) - (first + shift));
            found = count > 40000 && std::equal(original.begin() + first, original.begin() + first + count,
                                                ours.begin() + first + shift);
            // A positive shift must be filled with exact silence before the source begins.
            if (found && shift > 0) {
                EXPECT_TRUE(std::all_of(ours.begin(), ours.begin() + shift, [](double s) { return s == 0.0; }));
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(MediaInput, DelaysAnAudioFileToo) {
    const std::vector<fixture::Frame> frames{{100, -100}, {200, -200}, {300, -300}, {400, -400}};
    // Four 16-bit stereo frames. twoFrames is two frames at 44100 Hz expressed in milliseconds:
    // 2000 / 44100 ≈ 0.0454 ms.
    const std::string wave = fixture::WriteWav(*folder_, "short.wav", {}, frames);
    const double twoFrames = 2000.0 / 44100.0;  // ms
    struct Case {
        double delayMs;
        std::vector<double> expected;
    };
    // +2 frames prepends four zero values, and −2 frames drops the first two frames. −1.0 ms is
    // 44.1 frames, more than the four the file has, so nothing remains.
    const Case cases[] = {
        {twoFrames, {0, 0, 0, 0, 100, -100, 200, -200, 300, -300, 400, -400}},
        {-twoFrames, {300, -300, 400, -400}},
        {-1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        InputOptions options;
        options.delayMs = c.delayMs;
        const std::unique_ptr<AudioInput> input = Open(wave, options);
        if (!input) continue;
        EXPECT_EQ(ReadAll(*input), c.expected);
        // The 16-bit path takes the same frames.
        const std::unique_ptr<AudioInput> again = Open(wave, options);
        std::vector<StereoFrame> block(kBlockFrames);
        std::vector<double> read;
        while (!again->Finished()) {
            const std::size_t n = again->ReadStereoBlock(block.data());
            for (std::size_t i = 0; i < n; ++i) read.insert(read.end(), {1.0 * block[i].left, 1.0 * block[i].right});
        }
        EXPECT_EQ(read, c.expected);
    }
}

// A broadcast recording that skipped half a second: the gap becomes
// silence of its length, so the rest stays in sync.
TEST_F(MediaInput, FillsATimestampGapWithSilence) {
    const std::string source = File("gap-source.wav");
    // Two seconds of the rising tone, 96000 frames at 48 kHz.
    Ffmpeg("-f lavfi -i aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=2 -c:a pcm_s16le " + (source));
    const std::vector<double> original = FfmpegDecode(source);
    for (const char* name : {"gap.mkv", "gap.m2ts"}) {
        SCOPED_TRACE(name);
        const std::string file = File(name);
        const std::string codec =
            std::string(name) == "gap.mkv" ? "-c:v mpeg4 -c:a pcm_s16le" : "-c:v mpeg2video -c:a pcm_bluray";
        // asetpts adds 0.5 s to every timestamp from 1 s onward. This opens a half-second hole,
        // about 24000 frames at 48 kHz.
        Ffmpeg(kPicture + "-i " + (source) + " -map 0:v -map 1:a -af asetpts='if(gte(T,1),PTS+0.5/TB,PTS)' " + codec +
               " " + (file));
        const std::unique_ptr<AudioInput> input = Open(file);
        if (!input) continue;
        const std::vector<double> ours = ReadAll(*input);
        const InputReport report = input->Report();
        EXPECT_EQ(report.gapsFilled, 1u);
        EXPECT_NEAR(static_cast<double>(report.gapFrames), 24000.0, 48.0);
        // The source up to the gap (near 1 s), silence for the gap, then
        // the rest of the source.
        const auto gap = static_cast<long>(report.gapFrames);
        // The output is the whole 2 s source plus the inserted silence.
        ASSERT_EQ(static_cast<long>(ours.size()), 96000 + gap);
        // The first index where the output leaves the source marks where the gap starts. It is
        // allowed within 2048 values of the 1 s point.
        const long at = std::mismatch(original.begin(), original.end(), ours.begin()).first - original.begin();
        EXPECT_NEAR(at, 48000, 2048);
        EXPECT_TRUE(std::all_of(ours.begin() + at, ours.begin() + at + gap, [](double s) { return s == 0.0; }));
        EXPECT_TRUE(std::equal(original.begin() + at, original.end(), ours.begin() + at + gap));
    }
}

TEST_F(MediaInput, ReplacesDamagedFramesBySilenceOfTheirLength) {
    const std::string clean = File("clean.mkv");
    const std::string damaged = File("damaged.mkv");
    Ffmpeg(kStereo + "-c:a ac3 " + (clean));
    Ffmpeg(kStereo + "-c:a ac3 " + (damaged));
    // Damages frames 10 and 20 of the second copy only. The clean copy supplies the expected
    // length and timing.
    DamageAc3Frames(damaged, {10, 20});
    const std::unique_ptr<AudioInput> good = Open(clean);
    const std::unique_ptr<AudioInput> bad = Open(damaged);
    ASSERT_TRUE(good && bad);
    const std::vector<double> expected = ReadAll(*good);
    const std::vector<double> ours = ReadAll(*bad);
    // Damaged frames are replaced by silence rather than dropped, so both reads have the same
    // number of values.
    ASSERT_EQ(ours.size(), expected.size()) << "the track keeps its length";
    const InputReport report = bad->Report();
    EXPECT_EQ(report.damagedFrames, 2u);
    ASSERT_EQ(report.damagedTimes.size(), 2u);
    for (double time : report.damagedTimes) {
        // Turns the reported time into an interleaved index: seconds × 48000 frames, × 2 channels.
        // One whole AC3 frame of 1536 stereo frames must then be zero.
        const auto first = static_cast<std::size_t>(std::lround(time * 48000.0)) * 2;
        EXPECT_TRUE(std::all_of(ours.begin() + static_cast<long>(first),
                                ours.begin() + static_cast<long>(first) + 2 * 1536, [](double s) { return s == 0.0; }));
    }
    // Frame 10 of 32 ms, moved by the encoder's priming like the rest.
    const double shift = static_cast<double>(good->Report().startShiftFrames) / 48000.0;
    // An AC3 frame of 1536 samples lasts 1536 / 48000 = 0.032 s, so frame 10 starts near 0.32 s
    // plus the clean file's start shift.
    EXPECT_NEAR(report.damagedTimes[0], 10 * 0.032 + shift, 0.002);
    EXPECT_FALSE(report.brokeOffAt);
}

TEST_F(MediaInput, ReportsWhereACutFileBreaksOff) {
    // A 4 s mono sine. Cutting each file to half its bytes plus 7 ends it inside a frame, about 2
    // s in.
    const std::string longer = "-f lavfi -i sine=f=440:d=4:r=48000 ";
    const std::string film = File("whole.mkv");
    const std::string track = File("whole.ac3");
    Ffmpeg(longer + Picture(4) + "-map 0:a -map 1:v -c:v mpeg4 -c:a ac3 " + (film));
    Ffmpeg(longer + "-c:a ac3 " + (track));
    for (const std::string& whole : {film, track}) {
        SCOPED_TRACE(whole);
        std::vector<std::uint8_t> bytes = fixture::ReadBytes(whole);
        bytes.resize(bytes.size() / 2 + 7);  // inside a frame
        // Keeps the original extension at the end, e.g. whole.mkv.cut.mkv, so the cut file is
        // still recognised by its name.
        const std::string cut = whole + ".cut" + whole.substr(whole.rfind('.'));
        fixture::WriteBytes(cut, bytes);
        const std::unique_ptr<AudioInput> input = Open(cut);
        if (!input) continue;
        const std::size_t frames = ReadAll(*input).size();
        const std::optional<double> brokeOff = input->Report().brokeOffAt;
        ASSERT_TRUE(brokeOff);
        // The sine is mono, so the number of values read equals the number of frames. The
        // break-off time must equal exactly that count at 48000 a second.
        EXPECT_NEAR(*brokeOff, static_cast<double>(frames) / 48000.0, 1e-9);
        EXPECT_NEAR(*brokeOff, 2.0, 0.3);
    }
}

TEST_F(MediaInput, RefusesWhatItCannotOrMustNotRead) {
    const std::string film = File("refused-film.mkv");
    Ffmpeg(kStereo + "-c:a ac3 " + (film));
    const std::string pictureOnly = File("picture.mkv");
    Ffmpeg(kPicture + "-c:v mpeg4 " + (pictureOnly));
    const std::string moovLast = File("moov-last.mp4");
    Ffmpeg(kStereo + "-c:a aac " + (moovLast));
    std::vector<std::uint8_t> mp4 = fixture::ReadBytes(moovLast);
    // Keeps only the first two thirds of the file. The test expects this to cut away the index the
    // name refers to, leaving the audio without it.
    mp4.resize(mp4.size() * 2 / 3);
    fixture::WriteBytes(moovLast, mp4);
    const std::string concat = File("concat.mkv");
    // A concat list and an HLS playlist saved under .mkv names. They must be recognised by their
    // content and refused before anything they name is opened.
    WriteFile(concat, "ffconcat version 1.0\n# the parts of the film\nfile '" + film + "'\nfile '" + film + "'\n");
    const std::string playlist = File("playlist.mkv");
    WriteFile(playlist,
              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/part1.ts\n#EXT-X-ENDLIST\n");
    const std::string wave = fixture::WriteWav(*folder_, "one-track.wav", {}, {{1, 2}});

    struct Case {
        const char* name;
        std::string file;
        // The track number asked for; 0 in the cases that ask for no particular track.
        int track;
        std::string message;
    };
    const Case cases[] = {
        {"a film without sound", pictureOnly, 0, "It has no audio track"},
        {"a track that is not there", film, 2, "It has no audio track 2 (it has 1)"},
        {"a second track of a WAV file", wave, 2, "It has no audio track 2 (it has 1)"},
        {"an MP4 whose index was cut off", moovLast, 0,
         "It is a damaged or incomplete QuickTime / MOV file, which cannot be read"},
        {"a concat list named .mkv", concat, 0,
         "It is a playlist or a list of files (concat): Sondrel does not open the files or URLs it names"},
        {"an HLS playlist named .mkv", playlist, 0,
         "It is a playlist or a list of files (hls): Sondrel does not open the files or URLs it names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputOptions options;
        options.track = c.track;
        try {
            OpenAudioInput(c.file, options);
            ADD_FAILURE() << "opened";
        } catch (const SondrelError& error) {
            // Both the exact message and the file it names are checked.
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.FileName(), c.file);
        }
    }
    // Listing tracks refuses the concat list with the same message as opening it.
    EXPECT_EQ(ErrorOf([&] { ListAudioTracks(concat); }),
              "It is a playlist or a list of files (concat): Sondrel does not open the files or URLs it names");
}

// A big-endian WAV file (RIFX) and a stereo 8SVX file, whose channels lie
// one after the other, read as they are meant.
TEST_F(MediaInput, ReadsRifxAndStereo8svx) {
    const std::string rifx = File("big-endian.wav");
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    // libsndfile writes a big-endian WAV here; the check below on byte 3 confirms the header says
    // RIFX and not RIFF.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG;
    SNDFILE* sound = sf_open(rifx.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr);
    // 24-bit samples at the top of 32 bits: 1000, -2000, 3001 and -4001
    // at 16-bit scale, then the extremes.
    const int written[] = {1000 << 16, -2000 * 65536, 3001 << 16, -4001 * 65536, 0x7FFFFF00, -0x7FFFFF00};
    // Three stereo frames from the six values above.
    sf_writef_int(sound, written, 3);
    sf_close(sound);
    ASSERT_EQ(fixture::ReadBytes(rifx)[3], 'X');

    // VHDR: 4 frames a channel, 8000 Hz, one octave, no compression,
    // volume 1.0; CHAN 6: left and right.
    const std::vector<std::uint8_t> svx{
        'F', 'O', 'R', 'M', 0, 0, 0,   60,  '8', 'S',  'V',  'X', 'V', 'H', 'D', 'R', 0, 0,   0,    20,   0,    0,   0,
        4,   0,   0,   0,   0, 0, 0,   0,   0,   0x1F, 0x40, 1,   0,   0,   1,   0,   0, 'C', 'H',  'A',  'N',  0,   0,
        0,   4,   0,   0,   0, 6, 'B', 'O', 'D', 'Y',  0,    0,   0,   8,   1,   2,   3, 4,   0xFF, 0xFE, 0xFD, 0x80};
    const std::string stereo8svx = File("stereo.8svx");
    fixture::WriteBytes(stereo8svx, svx);

    struct Case {
        std::string file;
        std::int32_t sampleRate;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {rifx, 22050, {1000, -2000, 3001, -4001, 32767.99609375, -32767.99609375}},
        {stereo8svx, 8000, {256, -256, 512, -512, 768, -768, 1024, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::unique_ptr<AudioInput> input = Open(c.file);
        if (!input) continue;
        EXPECT_EQ(input->Format().sampleRate, c.sampleRate);
        EXPECT_EQ(ReadAll(*input), c.expected);
    }
}

TEST_F(MediaInput, ListsTheTracksOfAFilmAndOpensTheChosenOne) {
    const std::string film = File("three-tracks.mkv");
    // The tracks are mapped as AC3 5.1, AAC from the 44.1 kHz sine delayed 0.25 s, then FLAC from
    // the 32 kHz sine. Only the second track is marked default.
    Ffmpeg(kSurround + kPicture + "-itsoffset 0.25 -f lavfi -i sine=f=300:d=1:r=44100 " +
           "-f lavfi -i sine=f=500:d=1:r=32000 -map 1:v -map 0:a -map 2:a -map 3:a -c:v mpeg4 " +
           "-c:a:0 ac3 -c:a:1 aac -c:a:2 flac -metadata:s:a:0 language=eng -metadata:s:a:0 title=Main " +
           "-metadata:s:a:1 language=deu -metadata:s:a:1 title=Kommentar -disposition:a:0 0 " +
           "-disposition:a:1 default -disposition:a:2 0 " + (film));
    const std::vector<AudioTrack> tracks = ListAudioTracks(film);
    ASSERT_EQ(tracks.size(), 3u);
    struct Expected {
        const char* codec;
        int channels;
        const char* layout;
        std::int32_t sampleRate;
        int bits;
        const char* language;
        const char* title;
        bool isDefault;
        double startMs;
    };
    const Expected expected[] = {
        {"ac3", 6, "5.1(side)", 48000, 0, "eng", "Main", false, 0},
        {"aac (LC)", 1, "mono", 44100, 0, "deu", "Kommentar", true, 250},
        {"flac", 1, "mono", 32000, 16, "", "", false, 0},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AudioTrack& track = tracks[i];
        const Expected& e = expected[i];
        // Track numbers start at 1 and follow the order of the audio streams.
        EXPECT_EQ(track.number, static_cast<int>(i) + 1);
        EXPECT_EQ(track.codec, e.codec);
        EXPECT_EQ(track.channels, e.channels);
        EXPECT_EQ(track.layout, e.layout);
        EXPECT_EQ(track.sampleRate, e.sampleRate);
        EXPECT_EQ(track.bits, e.bits);
        EXPECT_EQ(track.language, e.language);
        EXPECT_EQ(track.title, e.title);
        EXPECT_EQ(track.isDefault, e.isDefault);
        // Both the duration and the start time must be present before they are read.
        ASSERT_TRUE(track.durationSeconds && track.startMs);
        // Matroska states the longest track's length for all.
        EXPECT_NEAR(*track.durationSeconds, 1.25, 0.05);
        // The AC3 and AAC encoders' priming moves their first sample a few ms.
        EXPECT_NEAR(*track.startMs, e.startMs, 25.0);
    }

    // Without a choice, the default track; else the one asked for.
    EXPECT_EQ(Open(film)->Format().sampleRate, 44100);
    // Probing the rate also picks the default track, so it gives 44100.
    EXPECT_EQ(ProbeSampleRate(film), 44100);
    InputOptions third;
    third.track = 3;
    // Track 3 is the FLAC track at 32 kHz.
    EXPECT_EQ(Open(film, third)->Format().sampleRate, 32000);

    // An audio file has one track.
    const std::string wave = fixture::WriteWav(*folder_, "listed.wav", {}, {{1, 2}, {3, 4}});
    // A WAV file is listed as one track with its own codec name and bit depth.
    const std::vector<AudioTrack> single = ListAudioTracks(wave);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single.front().codec, "WAV");
    EXPECT_EQ(single.front().bits, 16);
}

}  // namespace
