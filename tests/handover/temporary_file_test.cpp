// The temporary WAV file of a transcoded Save: one run's own.
#include "temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "temp_folder.h"

namespace {

// stat follows links, so only names that reach a real file count.
bool Exists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0;
}

// A stale Brolix.Tmp is taken over and emptied by the first claim. A second claim made while the
// first lives gets Brolix-2.Tmp, and both files go when the claims end at the closing brace.
TEST(HandoverTemporaryFile, EachLiveRunGetsANameOfItsOwn) {
    TempFolder folder;
    WriteFile(folder / "Brolix.Tmp", "stale audio of a crashed run");
    {
        ClaimedTemporaryFile first = ClaimedTemporaryFile::Claim(folder.Path(), folder / "in.wav");
        EXPECT_EQ(first.Name(), folder / "Brolix.Tmp");
        EXPECT_EQ(ReadFile(first.Name()), "") << "a stale file is taken over and emptied";
        ClaimedTemporaryFile second = ClaimedTemporaryFile::Claim(folder.Path(), folder / "in.wav");
        EXPECT_EQ(second.Name(), folder / "Brolix-2.Tmp");
        const char text[] = "first";
        first.File().Write(text, 5);
        EXPECT_EQ(ReadFile(folder / "Brolix.Tmp"), "first") << "the second claim did not touch it";
    }
    EXPECT_FALSE(Exists(folder / "Brolix.Tmp"));
    EXPECT_FALSE(Exists(folder / "Brolix-2.Tmp"));
}

// The input is itself named Brolix.Tmp, so the claim skips it for Brolix-2.Tmp and leaves its
// content as it was.
TEST(HandoverTemporaryFile, TheInputIsNeverTaken) {
    TempFolder folder;
    WriteFile(folder / "Brolix.Tmp", "the user's input");
    {
        ClaimedTemporaryFile claimed = ClaimedTemporaryFile::Claim(folder.Path(), folder / "Brolix.Tmp");
        EXPECT_EQ(claimed.Name(), folder / "Brolix-2.Tmp");
    }
    EXPECT_EQ(ReadFile(folder / "Brolix.Tmp"), "the user's input");
}

}  // namespace
