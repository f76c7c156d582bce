#include "single_conversion.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "base/number_text.h"
#include "batch.h"
#include "console_host.h"
#include "loudness_measure.h"
#include "save.h"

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

}  // namespace

void MeasureOneFile(const CommandLine& line, const std::string& inputName) {
    ConsoleHost host(ShowsProgress(line));
    host.BeginBar("measuring");
    const LoudnessFigures figures = MeasureLoudness(inputName, InputOptions{}, host);
    host.EndBar();
    std::printf("Integrated loudness: %s LUFS\n", Level(figures.integrated).c_str());
    std::printf("Loudness range: %s LU\n", Level(figures.range).c_str());
    std::printf("True peak: %s dBTP\n", Level(figures.truePeak).c_str());
    std::printf("Sample peak: %s dBFS\n", Level(figures.samplePeak).c_str());
}

void ConvertOneFile(const CommandLine& line, const SettingsTexts& settings, const std::string& inputName,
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
