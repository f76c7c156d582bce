// The settings file's reader and writer: the Windows profile conventions the
// window relies on, checked on small in-memory files.
#include "ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

// Section and key names match without regard to case, so a key spelled any way in the file reaches
// the window.
TEST(IniFileRead, SectionAndKeyMatchedWithoutCase) {
    const IniFile file = IniFile::FromText("[SONDREL]\nbitRATE=192\n");
    EXPECT_EQ(file.Read("sondrel", "Bitrate"), "192");
    EXPECT_EQ(file.Read("Sondrel", "BITRATE"), "192");
}

// A missing key, a missing section or a missing file each read as nothing, and ReadString then
// returns its default; Load of a missing path gives empty text rather than failing.
TEST(IniFileRead, MissingKeySectionOrFileGivesNothing) {
    const IniFile file = IniFile::FromText("[other]\nBitrate=192\n[sondrel]\nLockLR=1\n");
    EXPECT_EQ(file.Read("sondrel", "Bitrate"), std::nullopt);
    EXPECT_EQ(file.Read("missing", "LockLR"), std::nullopt);
    EXPECT_EQ(file.ReadString("sondrel", "Bitrate", "224"), "224");

    TempFolder folder;
    const IniFile none = IniFile::Load(folder / "tresmark.ini");
    EXPECT_EQ(none.Read("sondrel", "LockLR"), std::nullopt);
    EXPECT_EQ(none.Text(), "");
}

// Spaces around the name and value are trimmed, only the first '=' splits, one matching pair of
// quotes is stripped, and a ';' only comments out a line it starts.
TEST(IniFileRead, ValueForms) {
    const struct {
        const char* line;
        std::optional<std::string> value;
    } cases[] = {
        {"Key=  spaced out \t", "spaced out"},
        {"  Key  =  x", "x"},
        {"Key=", ""},
        {"Key=   ", ""},
        {"Key=a=b", "a=b"},
        {"Key=\"quoted \"", "quoted "},
        {"Key='single'", "single"},
        {"Key=\"unbalanced", "\"unbalanced"},
        {"Key=1 ; no comment after a value", "1 ; no comment after a value"},
        {";Key=commented out", std::nullopt},
        {"Key", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const IniFile file = IniFile::FromText(std::string("[s]\n") + c.line + "\n");
        EXPECT_EQ(file.Read("s", "key"), c.value);
    }
}

// Only the first matching section is searched, and the first matching key in it wins, so k reads 1
// and j, under the repeated [s], is never found.
TEST(IniFileRead, FirstSectionAndFirstKeyWin) {
    const IniFile file = IniFile::FromText("[s]\nk=1\nk=2\n[s]\nk=3\nj=4\n");
    EXPECT_EQ(file.Read("s", "k"), "1");
    EXPECT_EQ(file.Read("s", "j"), std::nullopt);
}

// Keys above the first header or under other sections are never seen from [s].
TEST(IniFileRead, KeysBeforeAnySectionOrInOtherSectionsAreNotSeen) {
    const IniFile file = IniFile::FromText("k=0\n[a]\nk=1\n[s]\nj=2\n[b]\nk=3\n");
    EXPECT_EQ(file.Read("s", "k"), std::nullopt);
    EXPECT_EQ(file.Read("a", "k"), "1");
}

// The leading mark and each CR are stripped while parsing, so "Bitrate=192\r" reads as "192".
TEST(IniFileRead, CrLfLinesAndByteOrderMark) {
    const IniFile file = IniFile::FromText("\xEF\xBB\xBF[sondrel]\r\nBitrate=192\r\n");
    EXPECT_EQ(file.Read("sondrel", "Bitrate"), "192");
}

// Only the value changes: the key's spelling, its indent and the space before '=' stay, the space
// after '=' goes ("  bitrate = 128" becomes "  bitrate =224"), and all other lines are untouched.
TEST(IniFileWrite, ReplacesKeyWhereItStandsKeepingEverythingElse) {
    const std::string before =
        "; settings\n"
        "[Other]\n"
        "Bitrate=1\n"
        "\n"
        "[SONDREL]\n"
        "  bitrate = 128\n"
        "Unknown=stays\n"
        "; a comment\n"
        "\n"
        "[tail]\n"
        "x=y\n";
    IniFile file = IniFile::FromText(before);
    file.Write("sondrel", "Bitrate", "224");
    EXPECT_EQ(file.Text(),
              "; settings\n"
              "[Other]\n"
              "Bitrate=1\n"
              "\n"
              "[SONDREL]\n"
              "  bitrate =224\n"
              "Unknown=stays\n"
              "; a comment\n"
              "\n"
              "[tail]\n"
              "x=y\n");
}

// A new key goes right after the section's last key, so the comment and blank line ahead of [next]
// keep their place.
TEST(IniFileWrite, NewKeyFollowsTheLastKeyOfItsSection) {
    IniFile file = IniFile::FromText(
        "[sondrel]\n"
        "A=1\n"
        "; about the next section\n"
        "\n"
        "[next]\n"
        "B=2\n");
    file.Write("Sondrel", "C", "3");
    file.Write("next", "D", "4");
    EXPECT_EQ(file.Text(),
              "[sondrel]\n"
              "A=1\n"
              "C=3\n"
              "; about the next section\n"
              "\n"
              "[next]\n"
              "B=2\n"
              "D=4\n");
}

TEST(IniFileWrite, NewKeyInASectionWithoutKeys) {
    IniFile file = IniFile::FromText("[sondrel]\n\n[next]\nB=2\n");
    file.Write("sondrel", "A", "1");
    EXPECT_EQ(file.Text(), "[sondrel]\nA=1\n\n[next]\nB=2\n");
}

// A missing section is appended after a blank line, and an unterminated last line is ended first.
TEST(IniFileWrite, MissingSectionIsAddedAtTheEnd) {
    IniFile empty;
    empty.Write("sondrel", "A", "1");
    empty.Write("sondrel", "B", "2");
    EXPECT_EQ(empty.Text(), "[sondrel]\nA=1\nB=2\n");

    IniFile other = IniFile::FromText("[other]\nX=1");  // no line end at the end
    other.Write("sondrel", "A", "1");
    EXPECT_EQ(other.Read("other", "X"), "1");
    EXPECT_EQ(other.Read("sondrel", "A"), "1");
    EXPECT_EQ(other.Text(), "[other]\nX=1\n\n[sondrel]\nA=1\n");
}

// New lines copy the file's CRLF ends. An unterminated value line stays unterminated when
// replaced, and gains "\n" only when a key follows it.
TEST(IniFileWrite, KeepsTheFilesLineEndsAndByteOrderMark) {
    IniFile file = IniFile::FromText("\xEF\xBB\xBF[sondrel]\r\nA=1\r\n");
    file.Write("sondrel", "A", "2");
    file.Write("sondrel", "B", "3");
    EXPECT_EQ(file.Text(), "\xEF\xBB\xBF[sondrel]\r\nA=2\r\nB=3\r\n");

    IniFile unterminated = IniFile::FromText("[sondrel]\nA=1");
    unterminated.Write("sondrel", "A", "2");
    EXPECT_EQ(unterminated.Text(), "[sondrel]\nA=2");
    unterminated.Write("sondrel", "B", "3");
    EXPECT_EQ(unterminated.Text(), "[sondrel]\nA=2\nB=3\n");
}

// CR and LF are removed from a written value, so its text stays on A's line and adds no keys or
// sections.
TEST(IniFileWrite, LineBreaksInAValueNeverAddOrHideKeys) {
    IniFile file = IniFile::FromText("[sondrel]\nA=1\nB=2\n");
    file.Write("sondrel", "A", "x\r\nB=hijacked\n[other]\rC=3");
    EXPECT_EQ(file.Text(), "[sondrel]\nA=xB=hijacked[other]C=3\nB=2\n");
    EXPECT_EQ(file.Read("sondrel", "B"), "2");
    EXPECT_EQ(file.Read("other", "C"), std::nullopt);

    file.Write("sondrel", "New", "\n");
    EXPECT_EQ(file.Read("sondrel", "New"), "");
    EXPECT_EQ(file.Text(), "[sondrel]\nA=xB=hijacked[other]C=3\nB=2\nNew=\n");
}

// Each value, whether empty, spaced or holding '=', survives a round trip through Text and
// FromText.
TEST(IniFileWrite, WrittenValuesReadBack) {
    IniFile file;
    for (const char* value : {"90", "23.976", "", "200", "a b", "x=y"}) {
        file.Write("sondrel", "Key", value);
        EXPECT_EQ(IniFile::FromText(file.Text()).Read("sondrel", "KEY"), value);
    }
}

TEST(IniFileSave, CreatesTheFileAndLoadsItBack) {
    TempFolder folder;
    const std::string path = folder / "tresmark.ini";
    IniFile file = IniFile::Load(path);
    file.Write("sondrel", "NormalisationLeft", "90");
    file.Write("sondrel", "Bitrate", "224");
    ASSERT_TRUE(file.Save(path));
    EXPECT_EQ(ReadFile(path), "[sondrel]\nNormalisationLeft=90\nBitrate=224\n");

    IniFile again = IniFile::Load(path);
    EXPECT_EQ(again.Read("SONDREL", "bitrate"), "224");
    again.Write("sondrel", "Bitrate", "128");
    ASSERT_TRUE(again.Save(path));
    EXPECT_EQ(ReadFile(path), "[sondrel]\nNormalisationLeft=90\nBitrate=128\n");
}

// Save returns false for a missing folder, for a folder path, and for a device that accepts no
// data; without the right to create that device, that check is skipped.
TEST(IniFileSave, ReportsAFileThatCannotBeWritten) {
    TempFolder folder;
    IniFile file;
    file.Write("sondrel", "Bitrate", "224");
    EXPECT_FALSE(file.Save(folder / "no-such-folder/tresmark.ini"));
    std::filesystem::create_directory(folder / "a-folder");
    EXPECT_FALSE(file.Save(folder / "a-folder"));
    // Created, but the disk takes nothing: a private node of the kernel's
    // full device.
    const std::string full = folder / "full";
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        EXPECT_FALSE(file.Save(full));
    }
}

}  // namespace
