// sondrel-convert [OPTIONS] INPUT OUTPUT: the Save command of the window on
// the command line. Exit status 0 written, 1 failed, 2 usage error.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "compressor.h"
#include "console_host.h"
#include "conversion.h"
#include "errors.h"
#include "number_text.h"
#include "peak_scan.h"
#include "transcode_plan.h"
#include "transcoder_process.h"
#include "wave_header.h"

namespace {

constexpr int kWritten = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// A failure already reported or to be reported as it stands: exit status 1.
struct Failure {
    std::string message;
};

void PrintError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

// A real-number option within its range; anything else is a usage error.
double RealOption(const std::string& text, double lowest, double highest, const std::string& option,
                  const std::string& unit) {
    double value = lowest - 1.0;
    try {
        value = ParseRealText(text);
    } catch (const SondrelError&) {
    }
    if (!(value >= lowest && value <= highest)) {
        throw UsageError{option + " takes " + unit + " from " + RealToText(lowest) + " to " + RealToText(highest) +
                         ", not '" + text + "'"};
    }
    return value;
}

// The settings the window would build from its controls; no option leaves a
// change off. Throws UsageError for combinations the window cannot make.
ConversionSettings SettingsFrom(const CommandLine& line) {
    if (line.files.size() != 2) {
        throw UsageError{line.files.size() < 2 ? "an INPUT and an OUTPUT file are needed"
                                               : "too many file names"};
    }
    if (line.normalise && line.amplify) {
        throw UsageError{"--normalise and --amplify cannot be used together"};
    }
    if (line.loudness && (line.normalise || line.amplify || line.right)) {
        throw UsageError{"--loudness replaces --normalise, --amplify and --right: give one or the other"};
    }
    if (line.truePeak && !line.loudness) throw UsageError{"--true-peak needs --loudness"};
    const bool volume = line.normalise || line.amplify;
    if (line.right && !volume) throw UsageError{"--right needs --normalise or --amplify"};
    if (line.compress && !volume && !line.loudness) {
        throw UsageError{"--compress needs --normalise, --amplify or --loudness"};
    }
    if (line.keepPitch && !line.fps) {
        throw UsageError{"--keep-pitch needs --fps: only a speed change has a pitch to keep"};
    }

    ConversionSettings settings;
    settings.modifyVolume = volume;
    settings.normalise = line.normalise.has_value();
    settings.lockLR = !line.right;
    if (volume) settings.percentLR = line.normalise ? *line.normalise : *line.amplify;
    if (line.right) settings.percentR = *line.right;
    if (line.compress) {
        std::int32_t decibels = -1;
        try {
            decibels = ParseIntegerText(*line.compress);
        } catch (const SondrelError&) {
        }
        if (decibels < 0 || decibels > 20) {
            throw UsageError{"--compress takes a whole number of dB from 0 to 20, not '" +
                             *line.compress + "'"};
        }
        settings.compress = true;
        settings.compressDb = decibels;
    }
    if (line.rate) {
        settings.modifySampling = true;
        settings.outputRate = *line.rate;
    }
    if (line.fps) {
        const std::size_t colon = line.fps->find(':');
        if (colon == std::string::npos) {
            throw UsageError{"--fps takes IN:OUT, e.g. 25:23.976, not '" + *line.fps + "'"};
        }
        settings.modifyFrame = true;
        settings.inputFps = line.fps->substr(0, colon);
        settings.outputFps = line.fps->substr(colon + 1);
    }
    settings.highQuality = line.highQuality;
    settings.keepPitch = line.keepPitch;
    settings.keepChannels = line.keepChannels;
    if (line.centre) settings.centreDb = RealOption(*line.centre, -60.0, 0.0, "--centre", "dB");
    if (line.surround) settings.surroundDb = RealOption(*line.surround, -60.0, 0.0, "--surround", "dB");
    if (line.bits) {
        if (*line.bits == "16") settings.outputFormat = OutputSampleFormat::Int16;
        else if (*line.bits == "24") settings.outputFormat = OutputSampleFormat::Int24;
        else if (*line.bits == "f32") settings.outputFormat = OutputSampleFormat::Float32;
        else throw UsageError{"--bits takes 16, 24 or f32, not '" + *line.bits + "'"};
    }
    settings.dither = !line.noDither;
    if (line.loudness) settings.loudnessTarget = RealOption(*line.loudness, -60.0, -10.0, "--loudness", "LUFS");
    if (line.truePeak) settings.truePeakCeiling = RealOption(*line.truePeak, -9.0, 0.0, "--true-peak", "dBTP");
    return settings;
}

// Reads every number text before any file is touched, in the order the
// window meets them: frame rates, then the engine's sample rate and
// percentages. Throws SondrelError with the text's message.
void CheckNumberTexts(const ConversionSettings& settings) {
    if (settings.modifyFrame) {
        ParseRealText(settings.inputFps);
        ParseRealText(settings.outputFps);
    }
    if (settings.modifySampling) ParseIntegerText(settings.outputRate);
    if (settings.modifyVolume) {
        ParseRealText(settings.percentLR);
        if (!settings.lockLR) ParseRealText(settings.percentR);
    }
}

std::string NotWaveMessage(const std::string& inputFileName) {
    return "'" + inputFileName + "' is not a WAV file";
}

// Everything the transcoder wrote to stderr but its last line, which the
// failure message carries; all of it when it succeeded.
void ForwardTranscoderErrors(const TranscoderProcess& process, bool failed) {
    std::string text = process.CapturedErrors();
    if (failed && !process.Status().detail.empty()) {
        const std::size_t last = text.rfind(process.Status().detail);
        if (last != std::string::npos) text.erase(last);
    }
    if (text.find_first_not_of("\r\n \t") != std::string::npos) {
        std::fputs(text.c_str(), stderr);
        if (text.back() != '\n') std::fputc('\n', stderr);
    }
}

void Transcode(const TranscodePlan& plan, const std::string& outputName, ConsoleHost& host) {
    host.EndStage();
    if (host.ShowsProgress()) std::fprintf(stderr, "transcoding %s\n", outputName.c_str());
    std::string folder;
    try {
        folder = ProgramFolder();
    } catch (...) {
        DeleteTemporaryFile(plan);
        throw;
    }
    TranscoderStartOptions options;
    options.captureErrors = true;
    options.progressToStderr = host.ShowsProgress();
    TranscoderProcess process =
        StartTranscoder(folder, TranscoderArguments(plan, outputName), options);
    const ExitStatus& status = process.Wait();
    DeleteTemporaryFile(plan);
    const std::optional<std::string> failure = TranscodeFailure(status, outputName);
    ForwardTranscoderErrors(process, failure.has_value());
    if (failure) throw Failure{*failure};
}

int Convert(const CommandLine& line) {
    const ConversionSettings settings = SettingsFrom(line);
    const std::string& inputName = line.files[0];
    const std::string& outputName = line.files[1];

    if (OutputNamesInput(outputName, inputName)) throw Failure{"the output must not be the input"};
    const TranscodePlan plan = PlanOutput(outputName, line.bitrate, settings, inputName);
    if (TemporaryNamesInput(plan, inputName)) {
        throw Failure{"the temporary file '" + plan.wavFileName + "' must not be the input"};
    }
    CheckNumberTexts(settings);

    ConsoleHost host(!line.quiet && isatty(STDERR_FILENO) == 1);
    PeakLevels peaks;
    if (settings.modifyVolume && settings.normalise) {
        host.BeginStage("reading");
        if (ScanPeaks(inputName, peaks, host) == InputKind::NotWave) {
            throw Failure{NotWaveMessage(inputName)};
        }
    }

    if (RunsEngine(plan)) {
        host.BeginStage("writing");
        DrcCurve curve = StartDrcCurve();
        InputKind kind = InputKind::Wave;
        try {
            kind = ConvertFile(inputName, plan.wavFileName, settings, peaks, curve, host);
        } catch (...) {
            DeleteTemporaryFile(plan);
            throw;
        }
        if (kind == InputKind::NotWave) throw Failure{NotWaveMessage(inputName)};
    } else if (!OpenWaveInput(inputName)) {
        // Passing through: the transcoder reads the input itself, but only a
        // WAV file may reach it.
        throw Failure{NotWaveMessage(inputName)};
    }

    if (plan.transcode) Transcode(plan, outputName, host);
    host.EndStage();
    return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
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
        return Convert(line);
    } catch (const UsageError& error) {
        PrintError(error.message);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgramName);
        return kUsageError;
    } catch (const Failure& failure) {
        PrintError(failure.message);
        return kFailed;
    } catch (const SondrelError& error) {
        PrintError(error.what());
        return kFailed;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kFailed;
    }
}
