// sondrel-convert [OPTIONS] INPUT OUTPUT: the Save command of the window on
// the command line; sondrel-convert [OPTIONS] INPUT... -o DIR -e EXT: the
// same for many files. Exit status 0 written, 1 failed, 2 usage error,
// 128 + the signal's number when a stop signal ended the run.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/errors.h"
#include "batch.h"
#include "command_line.h"
#include "exit_status.h"
#include "single_conversion.h"
#include "stop_signals.h"

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

// The highest folder of `fileName` that does not exist ("out/new" of
// "out/new/deeper/x.wav" when "out" exists); empty when all do.
std::string MissingFolder(const std::string& fileName) {
    std::string missing;
    for (std::string folder = fileName; !folder.empty();) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        folder.erase(slash);
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0) break;
        missing = folder;
    }
    return missing;
}

bool IsFolder(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Several files take part in a conversion: a failure of the file layer says
// which one ("'in.wav': File not found"), and what is wrong where the
// file layer's word alone would mislead.
std::string WithFileName(const SondrelError& error) {
    const std::string& name = error.FileName();
    if (name.empty()) return error.what();
    std::string message = error.what();
    if (message == messages::kFileAccessDenied && IsFolder(name)) {
        message = "it is a folder, not a file";
    } else if (message == messages::kInvalidFilename) {
        if (const std::string folder = MissingFolder(name); !folder.empty()) {
            message += ": the folder '" + folder + "' does not exist";
        }
    }
    return "'" + name + "': " + message;
}

int MeasureSingleFile(const CommandLine& line) {
    if (line.files.size() != 1) {
        throw SondrelError::Usage(line.files.empty() ? "--measure needs an INPUT"
                                                     : "--measure takes one INPUT and no OUTPUT");
    }
    MeasureOneFile(line, line.files[0]);
    return kWritten;
}

int ShowTrackList(const CommandLine& line) {
    if (!line.files.empty()) throw SondrelError::Usage("--info takes one INPUT and no OUTPUT");
    if (line.measure) throw SondrelError::Usage("--info and --measure cannot be used together");
    ShowTracks(line, *line.info);
    return kWritten;
}

int ConvertSingleFile(const CommandLine& line) {
    if (line.jobs) throw SondrelError::Usage("--jobs is for a batch, with --output-folder and --extension");
    if (line.files.size() != 2) {
        throw SondrelError::Usage(line.files.size() < 2 ? "an INPUT and an OUTPUT file are needed"
                                                        : "too many file names");
    }
    // Before standard input, if it is the input, is read.
    if (line.extension) CheckExtension(*line.extension);
    if (line.reportProgress && WritesStandardOutput(line)) {
        throw SondrelError::Usage("--report-progress writes to standard output, which OUTPUT - takes");
    }
    ConvertOneFile(line, SettingsFrom(line), line.files[0], line.files[1]);
    return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
    CatchStopSignals();
    // Beyond a file-size limit a write then fails with an error that the run
    // reports and cleans up after, instead of the signal ending the program
    // with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A pipe whose reader has gone fails the write with EPIPE, which the run
    // reports ("Broken pipe") and cleans up after.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.help) {
            std::fputs(UsageText().c_str(), stdout);
            return kWritten;
        }
        if (line.version) {
            std::printf("%s %s\n", kProgramName, SONDREL_VERSION);
            return kWritten;
        }
        if (line.json && !line.info && !line.measure) throw SondrelError::Usage("--json needs --info or --measure");
        if (line.info) {
            if (IsBatch(line)) throw SondrelError::Usage("--info takes one INPUT, not a batch");
            return ShowTrackList(line);
        }
        if (IsBatch(line)) return RunBatch(line);
        return line.measure ? MeasureSingleFile(line) : ConvertSingleFile(line);
    } catch (const SondrelError& error) {
        const int signalNumber = ReceivedStopSignal();
        switch (error.Kind()) {
        case ErrorKind::Usage:
            PrintError(error.what());
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgramName);
            break;
        case ErrorKind::Cancelled: PrintError("Cancelled by " + SignalName(signalNumber)); break;
        case ErrorKind::Failure: PrintError(WithFileName(error)); break;
        // These name what they concern in the message.
        case ErrorKind::NotAudio:
        case ErrorKind::SameFile:
        case ErrorKind::TranscoderNotStarted:
        case ErrorKind::TranscoderFailed: PrintError(error.what()); break;
        }
        return ExitStatusFor(error.Kind(), signalNumber);
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kFailed;
    }
}
