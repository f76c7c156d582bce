/*
 * Plans, checks and judges the jobs of a batch. BatchOutputName gives each input its output, and
 * NameConflicts compares inputs and outputs by full name, by name with letter case aside, and by
 * file identity before anything runs. CreateOutputFolder and DefaultJobCount prepare the run, and
 * ConverterOptions turns the window's settings into each child converter's arguments. JudgeJob
 * reads an ended ChildProcess's exit status and captured errors into a JobResult. No state is kept
 * between calls.
 */
#include "batch_jobs.h"

#include <sched.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "base/letter_case.h"
#include "exit_status.h"
#include "io/file_names.h"
#include "temporary_file.h"

namespace {

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

// Two outputs with one such key would be one file wherever letter case does
// not count (the file systems of Windows and macOS, most network shares).
std::string FullNameLetterCaseAside(const std::string& name) {
    return LowerCase(FullName(name));
}

// Cores this process may run on.
int CoreCount() {
    // The affinity mask counts only the cores this process is allowed to use: restricted to 2 of 8
    // cores it gives 2. hardware_concurrency may return 0, hence the floor of 1.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The shortest text that reads back as exactly `value`.
std::string ExactText(double value) {
    // 32 characters hold any double's shortest form; on failure the text is empty. -16.0 gives
    // "-16" and 0.1 gives "0.1".
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::string{};
}

}  // namespace

std::string BatchOutputName(const std::string& inputName, const std::string& outputFolder,
                            const std::string& extension) {
    std::string name = inputName.substr(inputName.rfind('/') == std::string::npos ? 0 : inputName.rfind('/') + 1);
    const std::size_t point = name.rfind('.');
    if (point != std::string::npos && point > 0) name.erase(point);
    // A folder given as "out/" gets no second slash: "out/" and "live.wav" give "out/live.mp3".
    const bool endsInSlash = outputFolder.back() == '/';
    return outputFolder + (endsInSlash ? "" : "/") + name + "." + extension;
}
std::vector<std::string> NameConflicts(const std::vector<BatchJob>& jobs) {
    std::vector<std::string> conflicts;
    std::map<std::string, std::size_t> inputByName;
    std::map<std::string, std::size_t> inputByNameLetterCaseAside;
    std::map<FileIdentity, std::size_t> inputByIdentity;
    std::vector<bool> repeated(jobs.size(), false);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string& name = jobs[i].inputName;
        // emplace keeps the first index for a key, so a later input with the same key never
        // replaces it. This map is filled for every input, repeats included, and is only used
        // below to find outputs that replace an input.
        inputByNameLetterCaseAside.emplace(FullNameLetterCaseAside(name), i);
        const auto [byName, newName] = inputByName.emplace(FullName(name), i);
        std::optional<std::size_t> earlier;
        if (!newName) earlier = byName->second;
        // Identity is used only when the name found no earlier job, so a repeat gets one message.
        // Without an identity, only the name counts.
        if (const auto identity = IdentityOf(name)) {
            const auto [byIdentity, newIdentity] = inputByIdentity.emplace(*identity, i);
            if (!newIdentity && !earlier) earlier = byIdentity->second;
        }
        if (!earlier) continue;
        // A repeated job is left out of the output checks, so its shared output is not reported a
        // second time.
        repeated[i] = true;
        const std::string& first = jobs[*earlier].inputName;
        // Equal texts give "'a.wav' is given twice". Two different texts that name one file give
        // "... are the same file".
        conflicts.push_back(first == name ? Quoted(name) + " is given twice"
                                          : Quoted(first) + " and " + Quoted(name) + " are the same file");
    }

    std::map<std::string, std::size_t> jobByOutput;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (repeated[i]) continue;
        const std::string& output = jobs[i].outputName;
        // The key sets letter case aside, so "out/A.mp3" and "out/a.mp3" collide.
        const auto [byOutput, newOutput] = jobByOutput.emplace(FullNameLetterCaseAside(output), i);
        if (!newOutput) {
            const BatchJob& first = jobs[byOutput->second];
            conflicts.push_back(Quoted(first.inputName) + " and " + Quoted(jobs[i].inputName) +
                                " would both be written to " + Quoted(first.outputName));
            continue;  // what that output would replace is said once, for the first
        }
        std::optional<std::size_t> replaced;
        if (const auto input = inputByNameLetterCaseAside.find(FullNameLetterCaseAside(output));
            input != inputByNameLetterCaseAside.end()) {
            replaced = input->second;
        }
        // Identity catches an output that is an input under another name, for example through a
        // link, which the name comparison misses.
        if (const auto identity = IdentityOf(output); identity && !replaced) {
            if (const auto input = inputByIdentity.find(*identity); input != inputByIdentity.end()) {
                replaced = input->second;
            }
        }
        if (replaced) {
            conflicts.push_back(Quoted(output) + " would replace the input " + Quoted(jobs[*replaced].inputName));
        }
    }
    return conflicts;
}

void CreateOutputFolder(const std::string& folder) {
    struct stat info {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw SondrelError(Quoted(folder) + " is not a folder");
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw SondrelError(FileErrorMessage(error.value(), folder), folder);
}

int DefaultJobCount() {
    return std::min(CoreCount(), kMostTemporaryFiles);
}

std::string ConverterPath(const std::string& programFolder) {
    return programFolder + kConverterName;
}

std::vector<std::string> ConverterOptions(const SettingsTexts& settings, const std::string& bitrateText) {
    const ConversionSettings& choices = settings.choices;
    std::vector<std::string> options;
    if (choices.loudnessTarget) {
        // With a loudness target the volume settings are not used: -16 and -1.5 give
        // "--loudness=-16" and "--true-peak=-1.5".
        options.push_back("--loudness=" + ExactText(*choices.loudnessTarget));
        options.push_back("--true-peak=" + ExactText(choices.truePeakCeiling));
    } else if (choices.modifyVolume) {
        options.push_back((choices.normalise ? "--normalise=" : "--amplify=") + settings.percentLR);
        // --right is sent only when left and right are unlocked; --normalise or --amplify then
        // carries the left percentage.
        if (!choices.lockLR) options.push_back("--right=" + settings.percentR);
    }
    if (choices.compress && (choices.modifyVolume || choices.loudnessTarget)) {
        options.push_back("--compress=" + std::to_string(choices.compressDb));
    }
    if (choices.modifySampling) options.push_back("--rate=" + settings.outputRate);
    if (choices.modifyFrame) {
        // A missing rate leaves its side empty: input "25" with no output rate gives "--fps=25:".
        options.push_back("--fps=" + settings.inputFps.value_or("") + ":" + settings.outputFps.value_or(""));
        if (choices.keepPitch) options.push_back("--keep-pitch");
    }
    if (choices.highQuality) options.push_back("--high-quality");
    // --bitrate is always sent, even when no other option is.
    options.push_back("--bitrate=" + bitrateText);
    return options;
}

JobResult JudgeJob(const ChildProcess& job, int stopSignal, std::string& messages) {
    const ExitStatus& status = job.Status();
    // `messages` is replaced, not added to.
    messages = job.CapturedErrors();
    if (!messages.empty() && messages.back() != '\n') messages += '\n';
    const std::string prefix = std::string(kConverterName) + ": ";
    switch (status.kind) {
    case ExitStatus::Kind::Exited:
        if (status.code == kWritten) return JobResult::Converted;
        // A converter that caught the stop signal exits with StoppedBySignal(stopSignal). Because
        // a zero stopSignal is ruled out first, an exit code that merely equals StoppedBySignal(0)
        // is not taken as stopped.
        if (stopSignal != 0 && status.code == StoppedBySignal(stopSignal)) return JobResult::Stopped;
        return JobResult::Failed;
    case ExitStatus::Kind::Signalled: {
        // Asked to stop before it could catch the signal.
        if (stopSignal != 0 && status.code == stopSignal) return JobResult::Stopped;
        // strsignal may give no name; then only the number is shown: "signal 11" instead of
        // "signal 11, Segmentation fault".
        const char* name = strsignal(status.code);
        messages += prefix + "the conversion crashed (signal " + std::to_string(status.code) +
                    (name != nullptr ? std::string(", ") + name : std::string{}) + ")\n";
        return JobResult::Failed;
    }
    case ExitStatus::Kind::NotStarted:
        messages += prefix + "the conversion could not be started: " + status.detail + "\n";
        return JobResult::Failed;
    case ExitStatus::Kind::Running: break;
    }
    // A job still running, or any kind not handled above, is judged Failed with no message of ours
    // added.
    return JobResult::Failed;
}
