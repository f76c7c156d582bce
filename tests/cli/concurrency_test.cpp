// Two sondrel-convert runs into one folder at once: each reads its own
// temporary WAV file, never the other's.
#include <gtest/gtest.h>

#include "cli_support.h"

namespace {

TEST(CliConcurrency, TwoEncodedRunsIntoOneFolderKeepTheirOwnAudio) {
    TempFolder folder;
    // Copies the WAV file it was handed into its output, so the output shows
    // what it read; waits for a go-ahead first, so the runs overlap.
    WriteFakeTranscoder(folder, std::string(kRecordArguments) +
                                    "touch \"$output.started\"\n"
                                    "while [ ! -e \"$output.go\" ]; do sleep 0.01; done\n"
                                    "cp \"$input\" \"$output\"\n");
    const std::string converter = CopyConverterInto(folder);
    WriteWave(folder / "a.wav", 44100, Tone(20000, 8000, 8000, 0.01));
    WriteWave(folder / "b.wav", 48000, Tone(30000, 3000, -3000, 0.003));
    // What each output must carry: its own input, converted.
    ASSERT_EQ(Convert({folder / "a.wav", folder / "expected-a.wav", "-a", "90"}).exitCode, 0);
    ASSERT_EQ(Convert({folder / "b.wav", folder / "expected-b.wav", "-a", "90"}).exitCode, 0);
    // Left by a crashed run: taken over, as ever.
    WriteFile(folder / "Brolix.Tmp", "stale");
    WriteFile(folder / "b.mp3.go", "");

    BackgroundProgram first(converter, {folder / "a.wav", folder / "a.mp3", "-a", "90"});
    ASSERT_TRUE(WaitUntil([&] { return Exists(folder / "a.mp3.started"); }));
    const RunResult second = RunProgram(converter, {folder / "b.wav", folder / "b.mp3", "-a", "90"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    WriteFile(folder / "a.mp3.go", "");
    const RunResult firstResult = first.Wait();
    EXPECT_EQ(firstResult.exitCode, 0) << firstResult.err;

    EXPECT_EQ(ReadFile(folder / "a.mp3"), ReadFile(folder / "expected-a.wav"));
    EXPECT_EQ(ReadFile(folder / "b.mp3"), ReadFile(folder / "expected-b.wav"));
    EXPECT_EQ(NamesStartingWith(folder.Path(), "Brolix"), std::vector<std::string>{});
}

}  // namespace
