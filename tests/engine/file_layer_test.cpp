// The file layer's messages for the system's errors, short reads and full disks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/errors.h"
#include "io/binary_file.h"
#include "wav_fixture.h"

namespace {

using fixture::ErrorOf;

// ENOENT is expected to split on the folder: a missing file in a folder that exists, or a bare
// name in the current folder, gives "File not found", while a missing folder gives "Invalid
// filename". Errors without a text of their own become "I/O error" and the errno value, 5 for EIO
// and 22 for EINVAL here.
TEST(FileErrorMessage, MapsSystemErrorsToTheProgramsTexts) {
    fixture::TempFolder folder;
    struct Case {
        const char* name;
        int error;
        std::string fileName;
        std::string expected;
    };
    // Only the ENOENT cases give a file name. The others pass an empty one, so their expected
    // texts rest on the error number alone.
    const Case cases[] = {
        {"no such file in an existing folder", ENOENT, folder.File("x.wav"), "File not found"},
        {"no such file in the current folder", ENOENT, "x.wav", "File not found"},
        {"the folder does not exist", ENOENT, folder.File("none/x.wav"), "Invalid filename"},
        {"too many open files", EMFILE, "", "Too many open files"},
        {"access refused", EACCES, "", "File access denied"},
        {"any other error", EIO, "", "I/O error 5"},
        {"an invalid argument", EINVAL, "", "I/O error 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileErrorMessage(c.error, c.fileName), c.expected);
    }
    // The fallback text takes any number, not only values the system defines.
    EXPECT_EQ(messages::IoError(1234), "I/O error 1234");
}

TEST(BinaryFile, OpeningAndCreatingRaiseTheFileLayersMessages) {
    fixture::TempFolder folder;
    // These three bytes are checked again at the end, to show that a failed create below this file
    // leaves it untouched.
    fixture::WriteBytes(folder.Path("plain"), {1, 2, 3});
    std::filesystem::create_directory(folder.Path("folder"));
    struct Case {
        const char* name;
        bool create;
        std::string fileName;
        std::string expected;
    };
    const Case cases[] = {
        {"read a missing file", false, folder.File("missing.wav"), "File not found"},
        {"read in a missing folder", false, folder.File("none/in.wav"), "Invalid filename"},
        {"create in a missing folder", true, folder.File("none/out.wav"), "Invalid filename"},
        {"read a folder", false, folder.File("folder"), "File access denied"},
        {"create over a folder", true, folder.File("folder"), "File access denied"},
        {"create below a plain file", true, folder.File("plain/out.wav"), "Invalid filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same paths go through both factories, and each failure is expected as a thrown
        // message.
        EXPECT_EQ(ErrorOf([&] {
                      if (c.create)
                          BinaryFile::CreateForWriting(c.fileName);
                      else
                          BinaryFile::OpenForReading(c.fileName);
                  }),
                  c.expected);
    }
    EXPECT_EQ(fixture::ReadBytes(folder.Path("plain")), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Lowering the soft limit to the open count plus 8 lets a few opens succeed before one fails with
// EMFILE. The loop stops at the first message or after 64 tries, so a limit that is not enforced
// ends in a failed check.
TEST(BinaryFile, TooManyOpenFiles) {
    fixture::TempFolder folder;
    fixture::WriteBytes(folder.Path("in"), {1});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only rlim_cur changes, and keeping rlim_max lets the saved soft limit be set back without
    // privileges.
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(fixture::OpenDescriptorCount() + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Each opened file stays in the vector, so its descriptor stays in use until the limit is
    // reached.
    std::vector<BinaryFile> open;
    std::string message;
    for (int i = 0; i < 64 && message.empty(); ++i) {
        message = ErrorOf([&] { open.push_back(BinaryFile::OpenForReading(folder.File("in"))); });
    }
    // Files are closed and the limit restored before the check, so later tests get the normal
    // limit even when the check fails.
    open.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "Too many open files");
}

// With bytes 1 to 5, ReadExactly takes 1 and 2. ReadUpTo then gets the three that are left and
// returns 3, and the next call returns 0 at the end. After seeking to offset 1 only four bytes
// remain, so asking for exactly five raises.
TEST(BinaryFile, ReadsCountTheirBytes) {
    fixture::TempFolder folder;
    fixture::WriteBytes(folder.Path("five"), {1, 2, 3, 4, 5});
    BinaryFile file = BinaryFile::OpenForReading(folder.File("five"));
    std::uint8_t buffer[8] = {};
    file.ReadExactly(buffer, 2);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(file.ReadUpTo(buffer, 8), 3u) << "a short block read is no error";
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(file.ReadUpTo(buffer, 8), 0u);
    file.SeekTo(1);
    EXPECT_EQ(ErrorOf([&] { file.ReadExactly(buffer, 5); }), "Read beyond end of file");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Close();  // twice is harmless
}

TEST(BinaryFile, CreatingReplacesAnExistingFile) {
    fixture::TempFolder folder;
    // The 100 bytes of 7 must shrink to the two bytes written, so creating truncates rather than
    // overwriting in place.
    fixture::WriteBytes(folder.Path("out"), std::vector<std::uint8_t>(100, 7));
    BinaryFile file = BinaryFile::CreateForWriting(folder.File("out"));
    const std::uint8_t two[2] = {1, 2};
    file.Write(two, 2);
    file.Close();
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out")), (std::vector<std::uint8_t>{1, 2}));
}

TEST(BinaryFile, AWriteTheDiskDoesNotTakeIsDiskFull) {
    // A private node of the kernel's full device: every write fails with ENOSPC.
    fixture::TempFolder folder;
    const std::string full = folder.File("full");
    // Making a device node usually needs privileges, so the test is skipped where mknod fails
    // instead of being counted as failed.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    BinaryFile file = BinaryFile::CreateForWriting(full);
    const std::vector<std::uint8_t> block(4096, 1);
    // The write's ENOSPC is expected as "Disk full", not as the generic I/O text.
    EXPECT_EQ(ErrorOf([&] { file.Write(block.data(), block.size()); }), "Disk full");
}

TEST(BinaryFile, MovingHandsOverTheOpenFile) {
    fixture::TempFolder folder;
    fixture::WriteBytes(folder.Path("in"), {42});
    const int before = fixture::OpenDescriptorCount();
    {
        BinaryFile first = BinaryFile::OpenForReading(folder.File("in"));
        BinaryFile second = std::move(first);
        // A moved-from file reports closed, so its destructor has nothing to close.
        EXPECT_FALSE(first.IsOpen());
        ASSERT_TRUE(second.IsOpen());
        std::uint8_t byte = 0;
        second.ReadExactly(&byte, 1);
        EXPECT_EQ(byte, 42);
        BinaryFile third = BinaryFile::OpenForReading(folder.File("in"));
        third = std::move(second);  // closes third's own file
        // One descriptor is left. Second's file now sits in third, first and second are empty, and
        // the assignment closed third's own file.
        EXPECT_EQ(fixture::OpenDescriptorCount(), before + 1);
    }
    // Leaving the scope closes that one file and nothing else.
    EXPECT_EQ(fixture::OpenDescriptorCount(), before);
}

}  // namespace
