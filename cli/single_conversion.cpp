#include "single_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "base/number_text.h"
#include "batch.h"
#include "console_host.h"
#include "io/output_target.h"
#include "loudness_measure.h"
#include "save.h"
#include "stop_signals.h"

namespace {

bool ShowsProgress(const CommandLine& line) {
    return !line.quiet && isatty(STDERR_FILENO) == 1;
}

// One decimal, "-inf" for a level that is not there.
std::string Level(double value) {
    if (!std::isfinite(value)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Without -b: the bitrate nearest to 224 kbps that the encoder takes at the
// output rate (MP3 at 22050 Hz takes no more than 160), said when not 224.
std::string BitrateText(const CommandLine& line, OutputType outputType, const SettingsTexts& settings,
                        const std::string& inputName, ConsoleHost& host) {
    const std::optional<OutputFormat> format = EncodedFormat(outputType);
    if (line.bitrateGiven || !format) return line.bitrate;
    const std::optional<std::int32_t> rate = PlannedOutputRateIfKnown(settings, inputName);
    if (!rate) return line.bitrate;
    const int bitrate = DefaultBitrate(*format, *rate);
    if (bitrate == kUsualBitrate) return line.bitrate;
    host.Note("bitrate " + std::to_string(bitrate) + " kbps, the nearest to " + std::to_string(kUsualBitrate) +
              " that " + FormatName(*format) + " takes at " + std::to_string(*rate) + " Hz (-b chooses another)");
    return std::to_string(bitrate);
}

// "-" as INPUT: standard input, copied into a file with no name in
// `folder` (readers go back and forth in their input, and a normalised or
// loudness-targeted conversion reads it twice, which a pipe cannot do). The
// file has no name to leave behind: it goes with the run however it ends.
// A stop signal while waiting for input ends the run.
class StandardInputSpool {
public:
    explicit StandardInputSpool(const std::string& folder) : file_(AnonymousFileIn(folder)) {
        // Open in besweet.exe too, which reads a WAV input passed through
        // by this name.
        fcntl(file_.Descriptor(), F_SETFD, 0);
        std::vector<char> block(1 << 20);
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
            if (ReceivedStopSignal() != 0) throw SondrelError::Cancelled();
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw SondrelError(FileErrorMessage(errno), kShownName);
            if (got == 0) break;
            file_.Write(block.data(), static_cast<std::size_t>(got));
        }
    }
    // The name under which this process (and a child) reads the copy.
    std::string Name() const { return "/proc/self/fd/" + std::to_string(file_.Descriptor()); }
    // The error as the user should read it: naming standard input.
    SondrelError Shown(const SondrelError& error) const {
        std::string message = error.what();
        const std::string name = Name();
        for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at)) {
            message.replace(at, name.size(), kShownName);
        }
        return SondrelError(error.Kind(), message, error.FileName() == name ? kShownName : error.FileName());
    }

    static constexpr const char* kShownName = "standard input";

private:
    BinaryFile file_;
};

// Runs `work` with the input's name: "-" copied into a spool in `folder`.
template <typename Work>
void WithInput(const std::string& inputName, const std::string& folder, const Work& work) {
    if (inputName != kStandardStreamName) {
        work(inputName);
        return;
    }
    const StandardInputSpool spool(folder);
    try {
        work(spool.Name());
    } catch (const SondrelError& error) {
        throw spool.Shown(error);
    }
}

// One conversion of a file that has a name.
void ConvertNamedFile(const CommandLine& line, const SettingsTexts& settings, const std::string& inputName,
                      const std::string& outputName) {
    SaveRequest request;
    request.inputFileName = inputName;
    request.outputName = outputName;
    request.settings = settings;
    request.namesAllowedBitrates = true;
    if (line.extension) {
        CheckExtension(*line.extension);
        request.outputType = OutputTypeOf(OutputExtension("-." + *line.extension));
    }
    ConsoleHost host(ShowsProgress(line), outputName);
    host.ShowTranscoderLines(line.verbose);
    request.bitrateText = BitrateText(line, request.outputType.value_or(OutputTypeOf(OutputExtension(outputName))),
                                      settings, inputName, host);
    PeakLevels peaks;
    try {
        Save(request, peaks, host);
    } catch (const SondrelError& error) {
        // The bitrate is read first: a text that is no number fails there,
        // with the values the encoder takes where they are known.
        if (!IntegerOfText(line.bitrate)) throw SondrelError::Usage(std::string("--bitrate: ") + error.what());
        throw;
    }
    host.EndBar();
    host.ReportClipping();
}

}  // namespace

void MeasureOneFile(const CommandLine& line, const std::string& inputName) {
    ConsoleHost host(ShowsProgress(line));
    host.BeginBar("measuring");
    LoudnessFigures figures;
    WithInput(inputName, TemporaryFolder(),
              [&](const std::string& name) { figures = MeasureLoudness(name, InputOptions{}, host); });
    host.EndBar();
    std::printf("Integrated loudness: %s LUFS\n", Level(figures.integrated).c_str());
    std::printf("Loudness range: %s LU\n", Level(figures.range).c_str());
    std::printf("True peak: %s dBTP\n", Level(figures.truePeak).c_str());
    std::printf("Sample peak: %s dBFS\n", Level(figures.samplePeak).c_str());
}

void ConvertOneFile(const CommandLine& line, const SettingsTexts& settings, const std::string& inputName,
                    const std::string& outputName) {
    // Beside the output, as its temporary files: a stream's go with the others.
    const std::string folder = IsStreamOutput(outputName)     ? TemporaryFolder()
                               : FolderOf(outputName).empty() ? std::string("./")
                                                              : FolderOf(outputName);
    WithInput(inputName, folder, [&](const std::string& name) { ConvertNamedFile(line, settings, name, outputName); });
}
