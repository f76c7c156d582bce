/*
 * Picks where the window's settings are read and written. ChooseSettingsPlace checks the program's
 * folder and any settings file there with CanWriteInto and Exists, and otherwise uses the folder
 * from UserConfigHome. MakeSettingsFolder is then to be called before writing, so that a first
 * write into the configuration folder finds its folder made.
 */
#include "settings_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder keeps its final slash: "/home/a/.config/sondrel/tresmark.ini" gives
// "/home/a/.config/sondrel/"; a bare name gives ".".
std::string FolderOfFile(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
}

}  // namespace

bool CanWriteInto(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return ::access(path.c_str(), W_OK) == 0 && (info.st_mode & 0222) != 0;
}

std::string UserConfigHome() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty $XDG_CONFIG_HOME is passed over, as is a relative $HOME below.
    if (configHome != nullptr && configHome[0] == '/') return configHome;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.config";
}

SettingsPlace ChooseSettingsPlace(const std::string& programFolder, const std::string& configHome) {
    const std::string beside = programFolder + kSettingsFileName;
    const bool besideTakesWrites = CanWriteInto(programFolder) && (!Exists(beside) || CanWriteInto(beside));
    // With no configuration folder found, the place beside the program is the only one left,
    // whether or not it takes writes.
    if (besideTakesWrites || configHome.empty()) return {beside, beside, false};

    const std::string own = configHome + "/sondrel/" + kSettingsFileName;
    // Once the own copy exists it is always read. Before that, an older file beside the program
    // seeds it, so settings carry over on the first close.
    const bool startFromBeside = !Exists(own) && Exists(beside);
    return {startFromBeside ? beside : own, own, true};
}

void MakeSettingsFolder(const SettingsPlace& place) {
    if (!place.makeFolder) return;
    // A failure is dropped here and shows when the file cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(FolderOfFile(place.writeTo), ignored);
}
