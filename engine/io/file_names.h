// Whether two names name one file: by their letters, letter case aside, once
// both are full names, and by the file they reach.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

#include "io/binary_file.h"

// The name made absolute from the current folder, with ".", ".." and doubled
// "/" taken out by their letters alone (links are left to IdentityOf).
std::string FullName(const std::string& name);

// An existing file: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file a name reaches (links followed); nothing when
// there is no such file.
std::optional<FileIdentity> IdentityOf(const std::string& name);
// The identity of an open file; nothing when the system will not say.
std::optional<FileIdentity> IdentityOf(const BinaryFile& file);

// True when the two names, letter case aside, are equal, also once both are
// full names; or when both name one existing file (relative names taken from
// the current folder). An empty name names nothing.
bool NamesSameFile(const std::string& firstName, const std::string& secondName);
