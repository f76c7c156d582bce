// The converter's stand-in for the window while it saves: a progress bar on
// stderr, a line for every setting the engine had to correct, what a
// loudness target came to on stdout, and a stop signal (Ctrl+C, SIGTERM,
// SIGHUP) as the request to stop.
#pragma once

#include <cstdio>
#include <string>

#include "save.h"

// How the progress shows: not at all, as a bar on a terminal, or as lines on
// stdout for a program that runs the converter ("Stage: writing",
// "Progress: 42%").
enum class ProgressDisplay { None, Bar, Lines };

class ConsoleHost : public SaveHost {
public:
    // `outputName`: what the converter writes, for the line that names it;
    // `inputName`: what it reads, for the warnings about it.
    ConsoleHost(ProgressDisplay progress, std::string outputName = {}, std::string inputName = {})
        : progress_(progress), outputName_(std::move(outputName)), inputName_(std::move(inputName)) {}
    ~ConsoleHost() override { EndBar(); }

    // The transcoder's own lines on stderr too (--verbose).
    void ShowTranscoderLines(bool show) { showTranscoderLines_ = show; }

    // Names the bar of the next scan or run ("reading", "writing").
    void BeginBar(const std::string& name);
    // Ends the bar's line, if one was drawn.
    void EndBar();

    // A line about the run on stderr: "sondrel-convert: <line>".
    void Note(const std::string& line);
    // After the run, also when quiet: the samples the last conversion
    // clipped, when it clipped any.
    void ReportClipping();

    // ConversionHost
    void ReportProgress(int percent) override;
    void Repaint() override {}
    // True once a stop signal arrived (CatchStopSignals has run in main).
    bool StopRequested() override;

    // SaveHost
    void BeginStage(SaveStage stage) override;
    void ShowCorrection(const StepRatio& ratio) override;
    // What a loudness target came to, on stdout: "Loudness -23.0 LUFS
    // (before the gain -17.8 LUFS): gain -5.2 dB", with what the limiter did; a
    // warning on stderr when the target could not be reached; a warning for
    // each thing reading the input mended or lost.
    void ShowConversion(const ConversionResult& result) override;
    ChildStartOptions TranscoderOptions(SaveStage stage) override;
    void WaitForTranscoder(ChildProcess& process, SaveStage stage) override;
    // With --verbose, or when it failed: everything the transcoder wrote
    // to stderr but the line that a failure's message carries (and with
    // --verbose its other stdout lines).
    void TranscoderEnded(const ChildProcess& process, bool failed) override;
    // "MP3 decoded: -23.2 LUFS, true peak -0.9 dBTP", on stdout.
    void ShowDecodedLoudness(OutputType outputType, const DecodedLoudness& decoded,
                             const std::optional<LoudnessRetry>& retry) override;
    void WarnDecodedLoudness(const DecodedLoudness& decoded, double target, double ceilingDb) override;

private:
    // Where the reports go: stdout, or stderr when the output is stdout.
    std::FILE* Reports() const;

    ProgressDisplay progress_;
    bool showTranscoderLines_ = false;
    std::string outputName_;
    std::string inputName_;
    std::string stage_;
    int shownPercent_ = -1;
    ClipCount clipping_;
    bool barDrawn_ = false;
    bool inputReported_ = false;
};
