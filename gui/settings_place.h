// Where the window keeps its settings file "tresmark.ini": beside the program
// while that folder takes writes (a portable copy), otherwise in the user's
// configuration folder. No toolkit in it.
#pragma once

#include <string>

inline constexpr const char* kSettingsFileName = "tresmark.ini";

struct SettingsPlace {
    // The file loaded when the window is created; it may not exist.
    std::string readFrom;
    // The file written when the window closes.
    std::string writeTo;
    // The folder of writeTo is created first when it is missing (the user's
    // configuration folder on a first close).
    bool makeFolder = false;
};

// True when this process may create and replace files in `path` (a folder)
// or write `path` (a file): the system agrees, and the permission bits give
// someone write access at all. The superuser passes every access() test, yet
// a folder or file without any write bit is one its owner protected.
bool CanWriteInto(const std::string& path);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config (the home folder from $HOME or the password file).
// Empty when neither can be found.
std::string UserConfigHome();

// The place for a program in `programFolder` (ending in "/"):
// - beside the program when that folder takes writes and an existing
//   settings file there may be written;
// - otherwise `configHome`/sondrel/tresmark.ini, read from there once it
//   exists and, until then, from the copy beside the program if there is one.
SettingsPlace ChooseSettingsPlace(const std::string& programFolder, const std::string& configHome);

// Creates the folder of `place.writeTo` when `place.makeFolder` asks for it.
// A failure shows when the file cannot be written.
void MakeSettingsFolder(const SettingsPlace& place);
