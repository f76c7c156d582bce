// sondrel-convert [OPTIONS] INPUT... -o DIR -e EXT [-j N]: every INPUT
// converted into DIR, N at once.
//
// Each file is converted by a child converter of its own (see batch_jobs.h).
#pragma once

#include <string>
#include <vector>

#include "batch_jobs.h"
#include "command_line.h"

// wav, flac, mp2, mp3 or ac3 in any letter case; a usage error otherwise.
void CheckExtension(const std::string& extension);

// Checks the whole batch, creates the output folder and runs the jobs.
// Returns the exit status: 0 when every file was converted, 1 when any
// failed, 128 + the signal's number when a stop signal ended the batch.
// Throws SondrelError (a usage error, or a failure) for what is wrong for
// every file.
int RunBatch(const CommandLine& line);
