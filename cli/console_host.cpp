#include "console_host.h"

#include <poll.h>

#include <cstdio>
#include <functional>

#include "base/errors.h"
#include "batch_jobs.h"
#include "command_line.h"
#include "io/output_target.h"
#include "stop_signals.h"
#include "track_description.h"

namespace {

// Waits for the transcoder to end. A stop signal meanwhile stops it (it
// removes its own unfinished output, so an older file of that name stays as
// it was) and ends the run with a cancellation. `onOutput` runs whenever
// the transcoder's captured stdout has something to read.
void WaitUnlessStopped(ChildProcess& process, const std::function<void()>& onOutput) {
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
}

// One decimal.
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

}  // namespace

std::FILE* ConsoleHost::Reports() const {
    return outputName_ == kStandardStreamName ? stderr : stdout;
}

void ConsoleHost::BeginBar(const std::string& name) {
    EndBar();
    stage_ = name;
    shownPercent_ = -1;
    if (progress_ == ProgressDisplay::Lines) {
        std::printf("%s%s\n", kStageLinePrefix, name.c_str());
        std::fflush(stdout);
    }
}

void ConsoleHost::EndBar() {
    if (barDrawn_) std::fputc('\n', stderr);
    barDrawn_ = false;
}

void ConsoleHost::Note(const std::string& line) {
    EndBar();
    std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
    shownPercent_ = -1;
}

void ConsoleHost::ReportProgress(int percent) {
    if (progress_ == ProgressDisplay::None || percent == shownPercent_) return;
    shownPercent_ = percent;
    if (progress_ == ProgressDisplay::Lines) {
        std::printf("Progress: %d%%\n", percent);
        std::fflush(stdout);
        return;
    }
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%-8s [%s] %3d%%", stage_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    barDrawn_ = true;
}

bool ConsoleHost::StopRequested() {
    return ReceivedStopSignal() != 0;
}

void ConsoleHost::BeginStage(SaveStage stage) {
    switch (stage) {
    case SaveStage::Checking: break;
    case SaveStage::Reading: BeginBar("reading"); break;
    case SaveStage::Writing:
    case SaveStage::WritingTemporary: BeginBar("writing"); break;
    // The transcoder's progress shows on our bar, under the output's name
    // (it writes a file of another name).
    case SaveStage::Transcoding:
    case SaveStage::Encoding: BeginBar("encoding " + ShownOutputName(outputName_)); break;
    }
}

void ConsoleHost::ShowCorrection(const StepRatio& ratio) {
    if (ratio.correctedOutputRate) Note("output sample rate set to " + *ratio.correctedOutputRate + " Hz");
    if (ratio.correctedOutputFps) Note("output frame rate set to " + *ratio.correctedOutputFps + " fps");
}

void ConsoleHost::ReportClipping() {
    if (clipping_.samples == 0) return;
    char line[160];
    std::snprintf(line, sizeof line, "warning: %llu samples clipped, the largest %.1f dB over full scale",
                  static_cast<unsigned long long>(clipping_.samples), clipping_.LargestOvershootDb());
    Note(line);
}

void ConsoleHost::ShowConversion(const ConversionResult& result) {
    // A measured encode converts again: the last conversion is the output.
    clipping_ = result.clipping;
    // A second conversion of the same input (an encode put right for its
    // loudness) meets the same things: they are told once.
    if (!inputReported_) {
        for (const std::string& line : DescribeInputReport(result.input))
            Note("'" + inputName_ + "': warning: " + line);
        inputReported_ = true;
    }
    if (!result.loudness) return;
    const LoudnessOutcome& outcome = *result.loudness;
    EndBar();
    char line[256];
    std::snprintf(line, sizeof line, "Loudness %.1f LUFS (before the gain %.1f LUFS): gain %+.1f dB",
                  outcome.outputLoudness, outcome.inputLoudness, outcome.gainDb);
    std::string text = line;
    if (outcome.limited) {
        std::snprintf(line, sizeof line, ", limiter on %.1f %% of the time, at most %.1f dB",
                      100.0 * outcome.limitedShare, outcome.deepestReductionDb);
        text += line;
    }
    std::fprintf(Reports(), "%s\n", text.c_str());
    std::fflush(Reports());
    if (outcome.targetMissed) {
        std::snprintf(line, sizeof line,
                      "warning: the output is %.1f LUFS, %.1f LU below the target: reaching it would take the "
                      "limiter more than 12 dB",
                      outcome.outputLoudness, outcome.targetLoudness - outcome.outputLoudness);
        Note(line);
    }
}

ChildStartOptions ConsoleHost::TranscoderOptions(SaveStage) {
    // Its progress shows on the converter's bar (a measured encode's:
    // encoding first, then decoding); its other lines carry the loudness
    // it measured, or are shown under --verbose.
    ChildStartOptions options;
    options.captureErrors = true;
    options.captureProgress = true;
    return options;
}

void ConsoleHost::WaitForTranscoder(ChildProcess& process, SaveStage stage) {
    bool measuring = false;
    WaitUnlessStopped(process, [&] {
        const int percent = process.ReadProgress();
        if (stage == SaveStage::Encoding && !measuring && !process.OutputLines().empty() &&
            process.OutputLines().back().rfind("Measuring", 0) == 0) {
            measuring = true;
            BeginBar("decoding");
            return;
        }
        if (percent >= 0) ReportProgress(percent);
    });
    EndBar();
}

void ConsoleHost::TranscoderEnded(const ChildProcess& process, bool failed) {
    if (showTranscoderLines_) {
        for (const std::string& line : process.OutputLines()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!showTranscoderLines_ && !failed) return;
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

void ConsoleHost::ShowDecodedLoudness(OutputType outputType, const DecodedLoudness& decoded,
                                      const std::optional<LoudnessRetry>& retry) {
    if (retry) {
        std::fprintf(Reports(), "%s: encoding again from %s LUFS with the true peak at most %s dBTP\n",
                     DecodedReport(outputType, decoded).c_str(), Decibels(retry->target).c_str(),
                     Decibels(retry->ceilingDb).c_str());
    } else {
        std::fprintf(Reports(), "%s\n", DecodedReport(outputType, decoded).c_str());
    }
    std::fflush(Reports());
}

void ConsoleHost::WarnDecodedLoudness(const DecodedLoudness& decoded, double target, double ceilingDb) {
    Note("warning: the encoded output decodes to " + Decibels(decoded.integrated) + " LUFS, true peak " +
         Decibels(decoded.truePeak) + " dBTP, for a target of " + Decibels(target) + " LUFS and a ceiling of " +
         Decibels(ceilingDb) + " dBTP");
}
