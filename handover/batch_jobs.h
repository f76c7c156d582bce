// Many files converted with one set of options, each by a converter process
// of its own: the converter's batch mode and the window's queue both plan
// their jobs, check their names and judge how each ended here.
//
// Each file is converted by a child converter started with the single-file
// form's arguments: every job is exactly the single-file conversion, with
// its checks, messages and clean-up; a job that crashes on a hostile input
// takes no other job with it; and the engine, the decoders and the
// transcoder need not be safe to run on several threads of one process.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "settings_texts.h"

// The converter's program file, and the name its messages begin with.
inline constexpr const char* kConverterName = "sondrel-convert";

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

// Creates the output folder (and those above it) unless it is there.
// Throws SondrelError when it cannot be made or is no folder.
void CreateOutputFolder(const std::string& folder);

// How many jobs run at once unless the user says: one a core this process
// may run on, no more than the temporary files one folder may hold at once.
int DefaultJobCount();

// The converter beside the window and the transcoder: `programFolder`
// followed by kConverterName.
std::string ConverterPath(const std::string& programFolder);

// The converter's options for a conversion with these settings, each as one
// argument in its long form ("--normalise=90", "--high-quality"): what a job
// started by the window gets. The typed numbers go as typed; a change that
// is off, and a compression without a volume change or a loudness target
// (which does nothing), is left out. `bitrateText` goes as --bitrate.
std::vector<std::string> ConverterOptions(const SettingsTexts& settings, const std::string& bitrateText);

// Asks a child converter for its progress as lines on its standard output
// ("Stage: writing", "Progress: 42%") instead of a bar on a terminal.
inline constexpr const char* kReportProgressOption = "--report-progress";
inline constexpr const char* kStageLinePrefix = "Stage: ";

// How one job ended.
enum class JobResult { Converted, Failed, Stopped };

// Judges an ended child converter. `messages` gets what it wrote to stderr
// (ending in a line break), and our own line when it crashed or never
// started ("sondrel-convert: the conversion crashed (signal 11,
// Segmentation fault)"). `stopSignal`: the signal it was asked to stop by,
// 0 when none was sent.
JobResult JudgeJob(const ChildProcess& job, int stopSignal, std::string& messages);
