#include "single_conversion.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/errors.h"
#include "base/number_text.h"
#include "console_host.h"
#include "conversion.h"
#include "dsp/compressor.h"
#include "encoder_rules.h"
#include "exit_status.h"
#include "float_conversion.h"
#include "io/audio_input.h"
#include "io/binary_file.h"
#include "io/wave_header.h"
#include "peak_scan.h"
#include "stop_signals.h"
#include "temporary_file.h"
#include "transcoder_process.h"

namespace {

// Between the stages, where no engine loop is there to ask.
void StopIfRequested() {
    if (ReceivedStopSignal() != 0) throw SondrelError::Cancelled();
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
// it was) and ends the run with a cancellation. `onOutput` runs
// whenever the transcoder's captured stdout has something to read.
const ExitStatus& WaitUnlessStopped(TranscoderProcess& process, const std::function<void()>& onOutput = {}) {
    pollfd watched[] = {{process.EndedDescriptor(), POLLIN, 0},
                        {StopSignalDescriptor(), POLLIN, 0},
                        {process.ProgressDescriptor(), POLLIN, 0}};
    // Without a pidfd the end is looked for every 50 ms.
    const int timeout = watched[0].fd < 0 ? 50 : -1;
    while (!process.HasEnded()) {
        if (ReceivedStopSignal() != 0) {
            process.Terminate();
            throw SondrelError::Cancelled();
        }
        poll(watched, 3, timeout);
        if ((watched[2].revents & (POLLIN | POLLHUP)) != 0) {
            if (onOutput) onOutput();
            // The pipe stays readable once its writer is gone: from then on
            // only the end of the process is worth waiting for.
            if ((watched[2].revents & POLLHUP) != 0) watched[2].fd = -1;
        }
    }
    if (onOutput) onOutput();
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
    if (failure) throw SondrelError(*failure);
}

// Hands `plan.wavFileName` to besweet.exe, which encodes it into
// `encodedName` (the output, or a file held beside it), decodes that again
// and reports its loudness: returned here. Its progress shows on the
// converter's bar, encoding first, then decoding.
DecodedLoudness TranscodeAndMeasure(const TranscodePlan& plan, const std::string& encodedName,
                                    const std::string& outputName, ConsoleHost& host) {
    host.BeginStage("encoding");
    StopIfRequested();
    TranscoderStartOptions options;
    options.captureErrors = true;
    options.captureProgress = true;
    TranscoderProcess process = StartTranscoder(ProgramFolder(), TranscoderArguments(plan, encodedName), options);
    bool measuring = false;
    const ExitStatus& status = WaitUnlessStopped(process, [&] {
        const int percent = process.ReadProgress();
        if (!measuring && !process.OutputLines().empty() && process.OutputLines().back().rfind("Measuring", 0) == 0) {
            measuring = true;
            host.BeginStage("decoding");
            return;
        }
        if (percent >= 0) host.ReportProgress(percent);
    });
    host.EndStage();
    const std::optional<std::string> failure = TranscodeFailure(status, encodedName, outputName);
    ForwardTranscoderErrors(process, failure.has_value());
    if (failure) throw SondrelError(*failure);
    for (const std::string& line : process.OutputLines()) {
        if (const std::optional<DecodedLoudness> figures = ParseDecodedLoudnessLine(line)) return *figures;
    }
    throw SondrelError("The transcoder did not report the loudness of " + outputName);
}

// An encoded file kept under a name of its own in the output's folder
// (".sondrel-" and six random characters) until it takes the output's
// place, so that an older output stays as it was until a complete final
// one is there. Removed unless it took that place.
class HeldEncodedFile {
public:
    explicit HeldEncodedFile(const std::string& outputFolder) {
        std::string pattern = outputFolder + ".sondrel-XXXXXX";
        const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) throw SondrelError(FileErrorMessage(errno, pattern), pattern);
        close(descriptor);
        name_ = pattern;
    }
    HeldEncodedFile(const HeldEncodedFile&) = delete;
    HeldEncodedFile& operator=(const HeldEncodedFile&) = delete;
    ~HeldEncodedFile() {
        if (!name_.empty()) unlink(name_.c_str());
    }

    const std::string& Name() const { return name_; }

    void TakeThePlaceOf(const std::string& outputName) {
        if (rename(name_.c_str(), outputName.c_str()) != 0) {
            throw SondrelError(FileErrorMessage(errno, outputName), outputName);
        }
        name_.clear();
    }

private:
    std::string name_;
};

// How far the decoded output may be from the target before it is encoded
// once more, and how far after that before the user is warned.
constexpr double kLoudnessToCorrect = 0.1;  // LU
constexpr double kTruePeakToCorrect = 0.3;  // dB over the ceiling
constexpr double kLoudnessToWarn = 0.3;     // LU
constexpr double kTruePeakToWarn = 0.5;     // dB over the ceiling

std::string Decibels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// "MP3 decoded: -23.2 LUFS, true peak -0.9 dBTP"
std::string DecodedReport(OutputType outputType, const DecodedLoudness& decoded) {
    const std::string format = outputType == OutputType::Mp2 ? "MP2" : outputType == OutputType::Mp3 ? "MP3" : "AC3";
    return format + " decoded: " + Decibels(decoded.integrated) + " LUFS, true peak " + Decibels(decoded.truePeak) +
           " dBTP";
}

// The encoder moves the loudness and the true peak a little (LAME decodes
// a few tenths of a dB low, AC3 overshoots the peaks): the first encode is
// measured, and when it is off the WAV is converted again for a target and
// a ceiling moved by what the first encode missed, and encoded once more.
void EncodeToLoudnessTarget(const ConversionSettings& settings, const TranscodePlan& plan, const std::string& inputName,
                            const std::string& outputName, ClaimedTemporaryFile& temporary, const PeakLevels& peaks,
                            DrcCurve& curve, ConsoleHost& host) {
    const double target = *settings.loudnessTarget;
    const double ceiling = settings.truePeakCeiling;
    const LoudnessOutcome written = host.LastLoudness().value_or(LoudnessOutcome{});
    TranscodePlan handedOver = plan;
    handedOver.wavFileName = temporary.Name();

    HeldEncodedFile first(FolderOf(outputName));
    const DecodedLoudness decoded = TranscodeAndMeasure(handedOver, first.Name(), outputName, host);
    // The whole distance to the target is put right, what the limiter may
    // have left of it as well as what the encoder changed; the ceiling
    // comes down by what the encoder added to the peaks.
    const double loudnessMiss = decoded.integrated - target;
    const double peakChange = decoded.truePeak - written.outputTruePeak;
    const bool measurable = std::isfinite(loudnessMiss) && std::isfinite(peakChange);
    if (!measurable || (std::fabs(decoded.integrated - target) <= kLoudnessToCorrect &&
                        decoded.truePeak <= ceiling + kTruePeakToCorrect)) {
        std::printf("%s\n", DecodedReport(plan.outputType, decoded).c_str());
        std::fflush(stdout);
        first.TakeThePlaceOf(outputName);
        return;
    }

    ConversionSettings corrected = settings;
    corrected.loudnessTarget = target - loudnessMiss;
    corrected.truePeakCeiling = ceiling - std::max(0.0, peakChange);
    std::printf("%s: encoding again from %s LUFS with the true peak at most %s dBTP\n",
                DecodedReport(plan.outputType, decoded).c_str(), Decibels(*corrected.loudnessTarget).c_str(),
                Decibels(corrected.truePeakCeiling).c_str());
    std::fflush(stdout);
    host.BeginStage("writing");
    if (ConvertFileInto(inputName, temporary.File(), corrected, peaks, curve, host) == InputKind::NotWave) {
        throw SondrelError(NotWaveMessage(inputName));
    }
    const DecodedLoudness final = TranscodeAndMeasure(handedOver, outputName, outputName, host);
    std::printf("%s\n", DecodedReport(plan.outputType, final).c_str());
    std::fflush(stdout);
    if (std::fabs(final.integrated - target) > kLoudnessToWarn || final.truePeak > ceiling + kTruePeakToWarn) {
        host.Note("warning: the encoded output decodes to " + Decibels(final.integrated) + " LUFS, true peak " +
                  Decibels(final.truePeak) + " dBTP, for a target of " + Decibels(target) + " LUFS and a ceiling of " +
                  Decibels(ceiling) + " dBTP");
    }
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

void CheckAc3CarriesChannels(const std::string& inputName) {
    const std::unique_ptr<AudioInput> input = OpenAudioInput(inputName);
    if (!input) throw SondrelError(NotWaveMessage(inputName));
    const std::vector<std::uint32_t>& speakers = input->Format().speakers;
    // Mono and stereo go to AC3 as they are.
    if (speakers.size() <= 2) return;
    const std::string whatToDo =
        ": leave out --keep-channels to encode the stereo downmix, or write a WAV file to keep every channel";
    if (speakers.size() > static_cast<std::size_t>(kMostAc3Channels)) {
        throw SondrelError("AC3 carries at most 5.1 (" + std::to_string(kMostAc3Channels) + " channels), and '" +
                           inputName + "' has " + std::to_string(speakers.size()) + whatToDo);
    }
    if (const std::optional<std::string> problem = Ac3ChannelProblem(speakers)) {
        throw SondrelError("'" + inputName + "': " + *problem + whatToDo);
    }
}

std::int32_t OutputRateFor(const ConversionSettings& settings, const std::string& inputName) {
    const std::unique_ptr<AudioInput> input = OpenAudioInput(inputName);
    if (!input) throw SondrelError(NotWaveMessage(inputName));
    return PlannedOutputRate(settings, input->Format().sampleRate);
}

std::optional<std::int32_t> OutputRateIfKnown(const ConversionSettings& settings, const std::string& inputName) {
    try {
        return OutputRateFor(settings, inputName);
    } catch (const SondrelError&) {}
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
    if (!figures) throw SondrelError(NotWaveMessage(inputName));
    std::printf("Integrated loudness: %s LUFS\n", Level(figures->integrated).c_str());
    std::printf("Loudness range: %s LU\n", Level(figures->range).c_str());
    std::printf("True peak: %s dBTP\n", Level(figures->truePeak).c_str());
    std::printf("Sample peak: %s dBFS\n", Level(figures->samplePeak).c_str());
}

void ConvertOneFile(const CommandLine& line, const ConversionSettings& chosenSettings, const std::string& inputName,
                    const std::string& outputName) {
    if (OutputNamesInput(outputName, inputName)) throw SondrelError("the output must not be the input");
    TranscodePlan plan = PlanFor(line, chosenSettings, inputName, outputName);
    const ConversionSettings settings = SettingsForOutput(chosenSettings, plan);
    ConvertUnlessTranscoderReads(plan, inputName);
    if (TemporaryNamesInput(plan, inputName)) {
        throw SondrelError("the temporary file '" + plan.wavFileName + "' must not be the input");
    }
    CheckNumberTexts(settings);
    // Nothing is converted for an output the transcoder would refuse.
    if (plan.transcode) CheckEncoderAccepts(plan, line.bitrate, OutputRateFor(settings, inputName));
    if (plan.outputType == OutputType::Ac3 && settings.keepChannels) CheckAc3CarriesChannels(inputName);
    // The transcoder replaces its output by a rename, which would go round
    // the protection of a read-only file: refused up front for every type.
    RefuseReadOnlyFile(outputName);

    ConsoleHost host(!line.quiet && isatty(STDERR_FILENO) == 1);
    PeakLevels peaks;
    if (settings.modifyVolume && settings.normalise) {
        host.BeginStage("reading");
        if (ScanPeaks(inputName, settings, peaks, host) == InputKind::NotWave) {
            throw SondrelError(NotWaveMessage(inputName));
        }
    }

    DrcCurve curve = StartDrcCurve();
    if (!plan.transcode) {
        host.BeginStage("writing");
        if (ConvertFile(inputName, outputName, settings, peaks, curve, host) == InputKind::NotWave) {
            throw SondrelError(NotWaveMessage(inputName));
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
            throw SondrelError(NotWaveMessage(inputName));
        }
        if (plan.measureEncoded) {
            EncodeToLoudnessTarget(settings, plan, inputName, outputName, temporary, peaks, curve, host);
        } else {
            TranscodePlan handedOver = plan;
            handedOver.wavFileName = temporary.Name();
            Transcode(handedOver, outputName, host);
        }
    }
    host.EndStage();
}
