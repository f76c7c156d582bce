// sondrel-convert [OPTIONS] INPUT... -o DIR -e EXT [-j N]: every INPUT
// converted into DIR, N at once.
//
// Each file is converted by a converter of its own, started as a child
// process with the single-file form's arguments: every job is exactly the
// single-file conversion, with its checks, messages and clean-up; a job that
// crashes on a hostile input takes no other job with it; and the engine,
// the decoders and the transcoder need not be safe to run on several
// threads of one process.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

// wav, mp2, mp3 or ac3 in any letter case; a usage error otherwise.
void CheckExtension(const std::string& extension);

// One file of a batch.
struct BatchJob {
    std::string inputName;
    std::string outputName;
};

// The output of `inputName` in `outputFolder`: its name without the folders
// and without its last extension, then "." and `extension` as given.
// "music/live.set.wav", "out", "mp3" -> "out/live.set.mp3". A name that only
// begins with "." (".hidden") has no extension to lose.
std::string BatchOutputName(const std::string& inputName, const std::string& outputFolder,
                            const std::string& extension);

// What stops a batch before anything starts: two inputs that are one file,
// two inputs that would be written to one output (letter case aside), and
// outputs that would replace an input. One message for each; none when the
// names are fine.
std::vector<std::string> NameConflicts(const std::vector<BatchJob>& jobs);

// Checks the whole batch, creates the output folder and runs the jobs.
// Returns the exit status: 0 when every file was converted, 1 when any
// failed, 128 + the signal's number when a stop signal ended the batch.
// Throws SondrelError (a usage error, or a failure) for what is wrong for
// every file.
int RunBatch(const CommandLine& line);
