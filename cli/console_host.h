// The converter's stand-in for the window during a scan or a run: a progress
// bar on stderr, a line for every setting the engine had to correct, and a
// stop signal (Ctrl+C, SIGTERM, SIGHUP) as the request to stop.
#pragma once

#include <optional>
#include <string>

#include "conversion_settings.h"

class ConsoleHost : public ConversionHost {
public:
    explicit ConsoleHost(bool showProgress) : showProgress_(showProgress) {}
    ~ConsoleHost() override { EndStage(); }

    bool ShowsProgress() const { return showProgress_; }

    // Names the bar of the next scan or run ("reading", "writing").
    void BeginStage(const std::string& name);
    // Ends the bar's line, if one was drawn.
    void EndStage();

    void AdjustOutputRate(const std::string& text) override;
    void AdjustOutputFps(const std::string& text) override;
    void ReportProgress(int percent) override;
    void Repaint() override {}
    // True once a stop signal arrived (CatchStopSignals has run in main).
    bool StopRequested() override;
    // What a loudness target came to, on stdout: "Loudness -23.0 LUFS
    // (input -17.8 LUFS): gain -5.2 dB", with what the limiter did; a
    // warning on stderr when the target could not be reached.
    void ReportLoudness(const LoudnessOutcome& outcome) override;
    // The outcome of the last run to a loudness target; nothing before one.
    const std::optional<LoudnessOutcome>& LastLoudness() const { return lastLoudness_; }

    // A line about the run on stderr: "sondrel-convert: <line>".
    void Note(const std::string& line);

private:
    bool showProgress_;
    std::string stage_;
    int shownPercent_ = -1;
    bool barDrawn_ = false;
    std::optional<LoudnessOutcome> lastLoudness_;
};
