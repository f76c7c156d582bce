// The temporary WAV file of one transcoded Save, held by that run alone.
#pragma once

#include <string>

#include "io/binary_file.h"

// "Brolix.Tmp" in the output folder, locked exclusively (flock) for as long
// as this object lives, so that two conversions into one folder never share
// it. While another live run holds that name, "Brolix-2.Tmp",
// "Brolix-3.Tmp", ... are tried in turn; a stale "Brolix.Tmp" left by a
// crashed run holds no lock and is simply taken over. The file is emptied
// when claimed and removed, still locked, when the object goes.
// The most temporary files that live runs can hold in one folder at once.
inline constexpr int kMostTemporaryFiles = 99;

class ClaimedTemporaryFile {
public:
    // `outputFolder` ends in "/" or is empty (the current folder); a name
    // that is `inputFileName` itself is never taken. Throws SondrelError.
    static ClaimedTemporaryFile Claim(const std::string& outputFolder, const std::string& inputFileName);

    ClaimedTemporaryFile(ClaimedTemporaryFile&&) = default;
    ClaimedTemporaryFile& operator=(ClaimedTemporaryFile&& other) noexcept;
    ClaimedTemporaryFile(const ClaimedTemporaryFile&) = delete;
    ClaimedTemporaryFile& operator=(const ClaimedTemporaryFile&) = delete;
    ~ClaimedTemporaryFile();

    const std::string& Name() const { return name_; }
    BinaryFile& File() { return file_; }

private:
    ClaimedTemporaryFile(std::string name, BinaryFile file) : name_(std::move(name)), file_(std::move(file)) {}
    void Remove() noexcept;

    std::string name_;
    BinaryFile file_;
};
