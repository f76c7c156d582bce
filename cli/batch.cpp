#include "batch.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/letter_case.h"
#include "base/number_text.h"
#include "child_process.h"
#include "exit_status.h"
#include "io/binary_file.h"
#include "io/file_names.h"
#include "single_conversion.h"
#include "stop_signals.h"
#include "temporary_file.h"
#include "transcode_plan.h"

namespace {

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

// --- Checks before anything starts ---------------------------------------

}  // namespace

// wav, flac, mp2, mp3 or ac3 in any letter case.
void CheckExtension(const std::string& extension) {
    const std::string lower = LowerCase(extension);
    if (lower != "wav" && lower != "flac" && lower != "mp2" && lower != "mp3" && lower != "ac3") {
        throw SondrelError::Usage("--extension takes wav, flac, mp2, mp3 or ac3, not '" + extension + "'");
    }
}

namespace {

// -j N, plain decimal digits; by default one job a core. The limit is the
// number of temporary files that runs may hold in one folder at once.
int JobCount(const std::optional<std::string>& text) {
    if (!text) return DefaultJobCount();
    int count = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, count);
    if (text->empty() || error != std::errc{} || stop != end || count < 1 || count > kMostTemporaryFiles) {
        throw SondrelError::Usage("--jobs takes a whole number from 1 to " + std::to_string(kMostTemporaryFiles) +
                                  ", not '" + *text + "'");
    }
    return count;
}

void CheckBatchUsage(const CommandLine& line) {
    if (!line.outputFolder) throw SondrelError::Usage("--extension needs --output-folder");
    if (!line.extension) throw SondrelError::Usage("--output-folder needs --extension");
    if (line.files.empty()) throw SondrelError::Usage("at least one INPUT is needed");
    if (line.measure) throw SondrelError::Usage("--measure takes one INPUT, not a batch");
    if (line.outputFolder->empty()) throw SondrelError::Usage("--output-folder needs a folder name");
    CheckExtension(*line.extension);
}

// The encoder's refusal when the options are wrong for every input whose
// header can be read: the refusal of the first of them, which names the
// values allowed at its rate. Nothing as soon as one input is fine, or when
// no input can be read (each job then says what is wrong with its own).
std::optional<std::string> RefusalForEveryInput(OutputType outputType, const std::string& bitrateText,
                                                const SettingsTexts& settings, const std::vector<BatchJob>& jobs,
                                                bool bitrateGiven = true) {
    std::optional<std::string> firstRefusal;
    for (const BatchJob& job : jobs) {
        const std::optional<std::int32_t> rate = PlannedOutputRateIfKnown(settings, job.inputName);
        if (!rate) continue;
        try {
            // Without -b each job takes the default bitrate of its own rate.
            const std::optional<OutputFormat> format = EncodedFormat(outputType);
            const std::string bitrate =
                bitrateGiven || !format ? bitrateText : std::to_string(DefaultBitrate(*format, *rate));
            CheckEncoderAccepts(outputType, bitrate, *rate);
            return std::nullopt;
        } catch (const SondrelError& error) {
            if (!firstRefusal) firstRefusal = error.what();
        }
    }
    return firstRefusal;
}

// What is wrong for every file, in the order the single-file form meets it:
// the bitrate text, the other number texts, the encoder's rules.
void CheckOptionsForEveryFile(const CommandLine& line, const SettingsTexts& settings,
                              const std::vector<BatchJob>& jobs) {
    const OutputType outputType = OutputTypeOf(OutputExtension("file." + *line.extension));
    if (!IntegerOfText(line.bitrate)) {
        if (EncodedFormat(outputType)) {
            if (std::optional<std::string> refusal = RefusalForEveryInput(outputType, line.bitrate, settings, jobs)) {
                throw SondrelError::Usage("--bitrate: " + *refusal);
            }
        }
        throw SondrelError::Usage("--bitrate: " + messages::NotValidInteger(line.bitrate));
    }
    ReadSettings(settings);
    if (EncodedFormat(outputType)) {
        if (std::optional<std::string> refusal =
                RefusalForEveryInput(outputType, line.bitrate, settings, jobs, line.bitrateGiven)) {
            throw SondrelError(*refusal);
        }
    }
}

// --- Running the jobs ----------------------------------------------------

// The converter's own messages name the file they concern when a batch
// prints them: "sondrel-convert: 'a.wav': ..." unless the line already
// begins with that name. Lines of others (the transcoder's) stay as they are.
std::string AttributedMessages(const std::string& text, const std::string& inputName) {
    const std::string prefix = std::string(kProgramName) + ": ";
    const std::string named = Quoted(inputName);
    std::string result;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string lineText = text.substr(begin, end - begin);
        if (lineText.compare(0, prefix.size(), prefix) == 0 &&
            lineText.compare(prefix.size(), named.size(), named) != 0) {
            lineText.insert(prefix.size(), named + ": ");
        }
        if (!lineText.empty()) result += lineText + "\n";
        begin = end + 1;
    }
    return result;
}

// The number of display columns of a UTF-8 text, near enough: one for each
// character, whatever its width.
std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The text cut to `width` columns, never inside a character.
std::string CutToColumns(const std::string& text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (++columns > width) return text.substr(0, at);
    }
    return text;
}

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The one line of progress on a terminal: files done of the total, then the
// names of the files in progress. Cleared before any other text is printed,
// and drawn again after it; never wider than the terminal, so "\r" always
// returns to its start.
class BatchProgressLine {
public:
    explicit BatchProgressLine(bool shown) : shown_(shown) {}

    void Show(std::size_t done, std::size_t total, const std::vector<std::string>& inProgress) {
        if (!shown_) return;
        std::string text = "[";
        text += std::to_string(done) + "/" + std::to_string(total) + " done]";
        for (std::size_t i = 0; i < inProgress.size(); ++i) {
            text += (i == 0 ? " " : ", ") + std::filesystem::path(inProgress[i]).filename().string();
        }
        const std::size_t width = static_cast<std::size_t>(std::max(TerminalWidth() - 1, 10));
        if (Columns(text) > width) text = CutToColumns(text, width - 3) + "...";
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    void Clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
};

struct RunningJob {
    std::size_t index;
    ChildProcess process;
};

class BatchRun {
public:
    BatchRun(const CommandLine& line, std::vector<BatchJob> jobs, int parallelJobs)
        : line_(line),
          jobs_(std::move(jobs)),
          parallelJobs_(static_cast<std::size_t>(parallelJobs)),
          progress_(!line.quiet && isatty(STDERR_FILENO) == 1) {}

    int Run();

private:
    void Start(std::size_t index);
    // Waits until a job ends or a stop signal arrives.
    void WaitForEvent();
    void StopEveryJob(int signalNumber);
    void CollectEndedJobs();
    void ShowProgress();
    int Summarise();

    const CommandLine& line_;
    std::vector<BatchJob> jobs_;
    std::size_t parallelJobs_;
    BatchProgressLine progress_;
    std::size_t nextJob_ = 0;
    std::vector<RunningJob> running_;
    std::size_t converted_ = 0;
    std::vector<std::string> failedInputs_;
    int stopSignal_ = 0;
};

int BatchRun::Run() {
    for (;;) {
        if (stopSignal_ == 0 && ReceivedStopSignal() != 0) StopEveryJob(ReceivedStopSignal());
        while (stopSignal_ == 0 && running_.size() < parallelJobs_ && nextJob_ < jobs_.size()) Start(nextJob_++);
        if (running_.empty()) break;
        ShowProgress();
        WaitForEvent();
        CollectEndedJobs();
    }
    progress_.Clear();
    return Summarise();
}

void BatchRun::Start(std::size_t index) {
    // The single-file form with this batch's conversion options; "--" lets
    // names that begin with "-" through as names.
    std::vector<std::string> arguments = line_.conversionOptions;
    arguments.insert(arguments.end(), {"--", jobs_[index].inputName, jobs_[index].outputName});
    ChildStartOptions options;
    options.captureErrors = true;
    // The same program file as this one, even if its name has changed since.
    running_.push_back({index, StartChildProgram("/proc/self/exe", arguments, options)});
}

void BatchRun::WaitForEvent() {
    std::vector<pollfd> watched;
    bool everyEndWatched = true;
    for (const RunningJob& job : running_) {
        watched.push_back({job.process.EndedDescriptor(), POLLIN, 0});
        if (job.process.EndedDescriptor() < 0) everyEndWatched = false;
    }
    // A signal that arrives from here on makes the pipe readable; once the
    // jobs are told to stop, it stays readable and is no longer watched.
    if (stopSignal_ == 0) watched.push_back({StopSignalDescriptor(), POLLIN, 0});
    // Without a pidfd for every job, their ends are looked for every 50 ms.
    poll(watched.data(), watched.size(), everyEndWatched ? -1 : 50);
}

// Each job stops as the single-file form does on that signal: it stops its
// transcoder and removes its temporary files. On a terminal, Ctrl+C has
// reached the jobs already; passing it on does no harm.
void BatchRun::StopEveryJob(int signalNumber) {
    stopSignal_ = signalNumber;
    for (RunningJob& job : running_) {
        if (job.process.Started() && !job.process.HasEnded()) kill(job.process.Pid(), signalNumber);
    }
}

void BatchRun::CollectEndedJobs() {
    for (auto job = running_.begin(); job != running_.end();) {
        if (!job->process.HasEnded()) {
            ++job;
            continue;
        }
        std::string messages;
        const JobResult result = JudgeJob(job->process, stopSignal_, messages);
        const std::string& inputName = jobs_[job->index].inputName;
        if (result == JobResult::Converted) ++converted_;
        if (result == JobResult::Failed) failedInputs_.push_back(inputName);
        if (!messages.empty()) {
            progress_.Clear();
            std::fputs(AttributedMessages(messages, inputName).c_str(), stderr);
        }
        job = running_.erase(job);
    }
}

void BatchRun::ShowProgress() {
    std::vector<std::string> inProgress;
    for (const RunningJob& job : running_) inProgress.push_back(jobs_[job.index].inputName);
    progress_.Show(converted_ + failedInputs_.size(), jobs_.size(), inProgress);
}

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

int BatchRun::Summarise() {
    const std::size_t total = jobs_.size();
    const std::size_t failed = failedInputs_.size();
    const std::string into = " converted into " + Quoted(*line_.outputFolder);
    std::string summary;
    if (stopSignal_ != 0) {
        summary = "stopped by " + SignalName(stopSignal_) + ": " + std::to_string(converted_) + " of " + Files(total) +
                  into + (failed > 0 ? ", " + std::to_string(failed) + " failed" : "") + ", " +
                  std::to_string(total - converted_ - failed) + " not converted";
    } else if (failed > 0) {
        summary = std::to_string(converted_) + " of " + Files(total) + into + ", " + std::to_string(failed) + " failed";
    } else if (!line_.quiet) {
        summary = Files(total) + into;
    }
    if (!summary.empty()) std::fprintf(stderr, "%s: %s\n", kProgramName, summary.c_str());
    if (failed > 0) {
        std::string names;
        for (const std::string& name : failedInputs_) names += (names.empty() ? "" : ", ") + Quoted(name);
        std::fprintf(stderr, "%s: failed: %s\n", kProgramName, names.c_str());
    }
    if (stopSignal_ != 0) return StoppedBySignal(stopSignal_);
    return failed > 0 ? kFailed : kWritten;
}

}  // namespace

int RunBatch(const CommandLine& line) {
    CheckBatchUsage(line);
    const int parallelJobs = JobCount(line.jobs);
    const SettingsTexts settings = SettingsFrom(line);

    std::vector<BatchJob> jobs;
    for (const std::string& input : line.files) {
        jobs.push_back({input, BatchOutputName(input, *line.outputFolder, *line.extension)});
    }
    CheckOptionsForEveryFile(line, settings, jobs);
    const std::vector<std::string> conflicts = NameConflicts(jobs);
    if (!conflicts.empty()) {
        for (const std::string& conflict : conflicts) std::fprintf(stderr, "%s: %s\n", kProgramName, conflict.c_str());
        throw SondrelError("the batch was not started");
    }
    CreateOutputFolder(*line.outputFolder);

    BatchRun run(line, std::move(jobs), std::min<int>(parallelJobs, static_cast<int>(line.files.size())));
    return run.Run();
}
