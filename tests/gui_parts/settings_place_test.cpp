// Where the settings file lives: beside the program while its folder takes
// writes, else in the user's configuration folder, starting from the copy
// beside the program. The folders are made read-only by their permission
// bits, which count for the superuser as well.
#include "settings_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    // The old value is copied before setenv, which may overwrite the string getenv returned; a
    // null value unsets the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the earlier value, or unsets the variable if it had none.
    ~ScopedVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Points at the caller's string, which must outlive this object; the tests pass literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// Writing stays beside the program only while its folder and any file there have write bits.
// Reading uses the own copy once it exists, else the file beside the program if there is one, else
// the own path.
TEST(SettingsPlace, ChosenByWhatTheProgramFolderTakes) {
    enum class Where { Beside, Own };
    const struct {
        const char* name;
        mode_t programFolderMode;
        bool besideFile;
        mode_t besideFileMode;
        bool ownFile;
        Where readFrom;
        Where writeTo;
    } cases[] = {
        {"writable folder, no file", 0755, false, 0, false, Where::Beside, Where::Beside},
        {"writable folder and file", 0755, true, 0644, false, Where::Beside, Where::Beside},
        {"writable folder, file without write bits", 0755, true, 0444, false, Where::Beside, Where::Own},
        {"folder without write bits, no file", 0555, false, 0, false, Where::Own, Where::Own},
        {"folder without write bits, a file to start from", 0555, true, 0644, false, Where::Beside, Where::Own},
        {"folder without write bits, own copy made", 0555, true, 0644, true, Where::Own, Where::Own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        TempFolder config;
        if (c.besideFile) {
            WriteFile(program / "tresmark.ini", "[sondrel]\n");
            chmod((program / "tresmark.ini").c_str(), c.besideFileMode);
        }
        if (c.ownFile) {
            std::filesystem::create_directories(config / "sondrel");
            WriteFile(config / "sondrel/tresmark.ini", "[sondrel]\n");
        }
        // The folder's mode is set last, because a folder without write bits refuses new files.
        chmod(program.Path().c_str(), c.programFolderMode);
        const std::string beside = program / "tresmark.ini";
        const std::string own = config / "sondrel/tresmark.ini";

        const std::string configHome = config.Path().substr(0, config.Path().size() - 1);

        const SettingsPlace place = ChooseSettingsPlace(program.Path(), configHome);

        const auto name = [&](Where where) { return where == Where::Beside ? beside : own; };
        EXPECT_EQ(place.readFrom, name(c.readFrom));
        EXPECT_EQ(place.writeTo, name(c.writeTo));
        // makeFolder is expected exactly when writes go to the own copy, whose folder may not
        // exist yet.
        EXPECT_EQ(place.makeFolder, c.writeTo == Where::Own);
        // Write bits come back so the folder's contents can be removed at the end of the case.
        chmod(program.Path().c_str(), 0755);
    }
}

// Every missing folder above writeTo is created, two levels here.
TEST(SettingsPlace, OwnFolderIsMadeOnTheFirstSave) {
    TempFolder config;
    const SettingsPlace place{"", config / "deeper/sondrel/tresmark.ini", true};
    MakeSettingsFolder(place);
    EXPECT_TRUE(std::filesystem::is_directory(config / "deeper/sondrel"));
}

// An absolute XDG_CONFIG_HOME is used as given; a relative or unset one falls back to HOME plus
// "/.config".
TEST(SettingsPlace, UserConfigHome) {
    const ScopedVariable home("HOME", "/home/ann");
    {
        const ScopedVariable configHome("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(UserConfigHome(), "/srv/config");
    }
    {
        // A relative path is not a valid base directory.
        const ScopedVariable configHome("XDG_CONFIG_HOME", "config");
        EXPECT_EQ(UserConfigHome(), "/home/ann/.config");
    }
    {
        const ScopedVariable configHome("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserConfigHome(), "/home/ann/.config");
    }
}

// A missing path also counts as not writable.
TEST(SettingsPlace, NoWriteBitsMeansNotWritableForEveryone) {
    TempFolder folder;
    WriteFile(folder / "file", "x");
    EXPECT_TRUE(CanWriteInto(folder.Path()));
    EXPECT_TRUE(CanWriteInto(folder / "file"));
    chmod((folder / "file").c_str(), 0444);
    chmod(folder.Path().c_str(), 0555);
    EXPECT_FALSE(CanWriteInto(folder.Path()));
    EXPECT_FALSE(CanWriteInto(folder / "file"));
    EXPECT_FALSE(CanWriteInto(folder / "missing"));
    chmod(folder.Path().c_str(), 0755);
}

}  // namespace
