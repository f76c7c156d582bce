// Fake transcoders: shell scripts named besweet.exe that stand in for the
// real one, so a test decides how the transcoder behaves.
#pragma once

#include <string>
#include <vector>

#include "temp_folder.h"

// The first lines of a fake that records how it was called: every argument
// goes into the file "arguments" beside the script, each ended by a NUL, and
// the values after "-input" and "-output" are left in $input and $output.
// $here is the script's folder.
extern const char* const kRecordArguments;

// Puts an executable shell script named besweet.exe with this body into
// `folder` (a name ending in "/").
void WriteFakeTranscoder(const std::string& folder, const std::string& body);
inline void WriteFakeTranscoder(const TempFolder& folder, const std::string& body) {
    WriteFakeTranscoder(folder.Path(), body);
}

// The arguments a recording fake in `folder` was started with; empty when it
// never ran.
std::vector<std::string> RecordedArguments(const std::string& folder);
inline std::vector<std::string> RecordedArguments(const TempFolder& folder) {
    return RecordedArguments(folder.Path());
}
