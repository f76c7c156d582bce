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
    request.bitrateText = line.bitrate;
    request.settings = settings;
    request.namesAllowedBitrates = true;
    if (line.extension) {
        CheckExtension(*line.extension);
        request.outputType = OutputTypeOf(OutputExtension("-." + *line.extension));
    }
    ConsoleHost host(ShowsProgress(line), outputName);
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
