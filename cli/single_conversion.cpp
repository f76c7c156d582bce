#include "single_conversion.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "binary_file.h"
#include "compressor.h"
#include "console_host.h"
#include "audio_input.h"
#include "conversion.h"
#include "errors.h"
#include "exit_status.h"
#include "float_conversion.h"
#include "number_text.h"
#include "peak_scan.h"
#include "stop_signals.h"
#include "temporary_file.h"
#include "transcoder_process.h"
#include "wave_header.h"

namespace {

// Between the stages, where no engine loop is there to ask.
void StopIfRequested() {
    if (ReceivedStopSignal() != 0) throw ConversionCancelled();
}

// The bitrate text read as an integer, as the window reads it for every
// output type. For encoded output a text that is no integer gets the values
// the format takes on a second line, when the input tells the rate.
TranscodePlan PlanFor(const CommandLine& line, const ConversionSettings& settings, const std::string& inputName,
                      const std::string& outputName) {
    try {
        return PlanOutput(outputName, line.bitrate, settings, inputName);
    } catch (const SondrelError&) {
        const OutputType outputType = OutputTypeOf(OutputExtension(outputName));
        if (outputType != OutputType::Wav) {
            if (const std::optional<std::int32_t> rate = OutputRateIfKnown(settings, inputName)) {
                CheckEncoderAccepts(outputType, line.bitrate, *rate);
            }
        }
        throw;
    }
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

// Waits for the transcoder to end. A stop signal meanwhile stops it (it
// removes its own unfinished output, so an older file of that name stays as
// it was) and ends the run with ConversionCancelled.
const ExitStatus& WaitUnlessStopped(TranscoderProcess& process) {
    pollfd watched[] = {{process.EndedDescriptor(), POLLIN, 0}, {StopSignalDescriptor(), POLLIN, 0}};
    // Without a pidfd the end is looked for every 50 ms.
    const int timeout = watched[0].fd < 0 ? 50 : -1;
    while (!process.HasEnded()) {
        if (ReceivedStopSignal() != 0) {
            process.Terminate();
            throw ConversionCancelled();
        }
        poll(watched, 2, timeout);
    }
    return process.Status();
}

// Hands `plan.wavFileName` to besweet.exe and waits for it.
void Transcode(const TranscodePlan& plan, const std::string& outputName, ConsoleHost& host) {
    host.EndStage();
    StopIfRequested();
    if (host.ShowsProgress()) std::fprintf(stderr, "transcoding %s\n", outputName.c_str());
    TranscoderStartOptions options;
    options.captureErrors = true;
    options.progressToStderr = host.ShowsProgress();
    TranscoderProcess process = StartTranscoder(ProgramFolder(), TranscoderArguments(plan, outputName), options);
    const ExitStatus& status = WaitUnlessStopped(process);
    const std::optional<std::string> failure = TranscodeFailure(status, outputName);
    ForwardTranscoderErrors(process, failure.has_value());
    if (failure) throw Failure{*failure};
}

}  // namespace

std::string NotWaveMessage(const std::string& inputName) {
    return "'" + inputName + "' is not an audio file Sondrel can read (it reads " + kReadableFormats + ")";
}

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

std::int32_t OutputRateFor(const ConversionSettings& settings, const std::string& inputName) {
    const std::unique_ptr<AudioInput> input = OpenAudioInput(inputName);
    if (!input) throw Failure{NotWaveMessage(inputName)};
    return PlannedOutputRate(settings, input->Format().sampleRate);
}

std::optional<std::int32_t> OutputRateIfKnown(const ConversionSettings& settings, const std::string& inputName) {
    try {
        return OutputRateFor(settings, inputName);
    } catch (const SondrelError&) {
    } catch (const Failure&) {
    }
    return std::nullopt;
}

namespace {

// One decimal, "-inf" for a level that is not there.
std::string Level(double value) {
    if (!std::isfinite(value)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

void MeasureOneFile(const CommandLine& line, const std::string& inputName) {
    ConsoleHost host(!line.quiet && isatty(STDERR_FILENO) == 1);
    host.BeginStage("measuring");
    const std::optional<LoudnessFigures> figures = MeasureLoudness(inputName, host);
    host.EndStage();
    if (!figures) throw Failure{NotWaveMessage(inputName)};
    std::printf("Integrated loudness: %s LUFS\n", Level(figures->integrated).c_str());
    std::printf("Loudness range: %s LU\n", Level(figures->range).c_str());
    std::printf("True peak: %s dBTP\n", Level(figures->truePeak).c_str());
    std::printf("Sample peak: %s dBFS\n", Level(figures->samplePeak).c_str());
}

void ConvertOneFile(const CommandLine& line, const ConversionSettings& chosenSettings, const std::string& inputName,
                    const std::string& outputName) {
    if (OutputNamesInput(outputName, inputName)) throw Failure{"the output must not be the input"};
    TranscodePlan plan = PlanFor(line, chosenSettings, inputName, outputName);
    const ConversionSettings settings = SettingsForOutput(chosenSettings, plan);
    ConvertUnlessTranscoderReads(plan, inputName);
    if (TemporaryNamesInput(plan, inputName)) {
        throw Failure{"the temporary file '" + plan.wavFileName + "' must not be the input"};
    }
    CheckNumberTexts(settings);
    // Nothing is converted for an output the transcoder would refuse.
    if (plan.transcode) CheckEncoderAccepts(plan, line.bitrate, OutputRateFor(settings, inputName));
    // The transcoder replaces its output by a rename, which would go round
    // the protection of a read-only file: refused up front for every type.
    RefuseReadOnlyFile(outputName);

    ConsoleHost host(!line.quiet && isatty(STDERR_FILENO) == 1);
    PeakLevels peaks;
    if (settings.modifyVolume && settings.normalise) {
        host.BeginStage("reading");
        if (ScanPeaks(inputName, settings, peaks, host) == InputKind::NotWave) {
            throw Failure{NotWaveMessage(inputName)};
        }
    }

    DrcCurve curve = StartDrcCurve();
    if (!plan.transcode) {
        host.BeginStage("writing");
        if (ConvertFile(inputName, outputName, settings, peaks, curve, host) == InputKind::NotWave) {
            throw Failure{NotWaveMessage(inputName)};
        }
    } else if (plan.passThrough) {
        // The transcoder reads the input itself: a 16-bit stereo WAV file.
        Transcode(plan, outputName, host);
    } else {
        // Held by this run alone until it ends, however it ends: a second
        // run into the same folder gets a name of its own.
        ClaimedTemporaryFile temporary = ClaimedTemporaryFile::Claim(FolderOf(outputName), inputName);
        host.BeginStage("writing");
        if (ConvertFileInto(inputName, temporary.File(), settings, peaks, curve, host) == InputKind::NotWave) {
            throw Failure{NotWaveMessage(inputName)};
        }
        TranscodePlan handedOver = plan;
        handedOver.wavFileName = temporary.Name();
        Transcode(handedOver, outputName, host);
    }
    host.EndStage();
}
