// Where an output goes, by the kind of file its name reaches: a regular file
// (or a new name) is replaced by a complete new file, a device, a named pipe,
// a socket or standard output is written in place as a stream.
#pragma once

#include <string>

#include "io/binary_file.h"

// The output name that stands for standard output (and, as an input, for
// standard input).
inline constexpr const char* kStandardStreamName = "-";

enum class OutputKind {
    ReplacedFile,  // written under a temporary name, then renamed over the target
    Stream,        // written in place, from the first byte to the last, never sought
};

struct OutputTarget {
    OutputKind kind = OutputKind::ReplacedFile;
    // The file the output becomes: for a symlink its final target, so that
    // the link stays a link; the name itself otherwise.
    std::string fileName;
};

// What `name` reaches: "-" is standard output; a symlink is followed link by
// link (also to a target that does not exist yet). Throws SondrelError for
// a loop of links.
OutputTarget ResolveOutput(const std::string& name);

// True when `name` is "-" or reaches a device, a named pipe or a socket.
bool IsStreamOutput(const std::string& name);

// Opens a stream output for writing where it stands: "-" is a copy of
// standard output's descriptor, named "standard output"; a named pipe waits
// for its reader; a socket is connected to. May throw SondrelError.
BinaryFile OpenStreamOutput(const std::string& name);

// The folder of temporary files, ending in "/": $TMPDIR, or /tmp. Where a
// stream output's temporary files go (never beside a device in /dev).
std::string TemporaryFolder();

// A file with no name in `folder` ("" for TemporaryFolder()): it goes with its last descriptor, however the program
// ends. May throw SondrelError.
BinaryFile AnonymousFileIn(const std::string& folder);

// Copies the finished `source`, from its byte 0 to its end, into the stream
// output `streamName`, opened only now (a reader sees nothing of the work
// before). May throw SondrelError.
void CopyIntoStream(BinaryFile& source, const std::string& streamName);

// The name a message gives the output: "standard output" for "-".
std::string ShownOutputName(const std::string& name);
