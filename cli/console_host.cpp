#include "console_host.h"

#include <cstdio>

#include "command_line.h"
#include "stop_signals.h"

void ConsoleHost::BeginStage(const std::string& name) {
    EndStage();
    stage_ = name;
    shownPercent_ = -1;
}

void ConsoleHost::EndStage() {
    if (barDrawn_) std::fputc('\n', stderr);
    barDrawn_ = false;
}

void ConsoleHost::Note(const std::string& line) {
    EndStage();
    std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
    shownPercent_ = -1;
}

void ConsoleHost::AdjustOutputRate(const std::string& text) {
    Note("output sample rate set to " + text + " Hz");
}

void ConsoleHost::AdjustOutputFps(const std::string& text) {
    Note("output frame rate set to " + text + " fps");
}

void ConsoleHost::ReportProgress(int percent) {
    if (!showProgress_ || percent == shownPercent_) return;
    shownPercent_ = percent;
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

void ConsoleHost::ReportLoudness(const LoudnessOutcome& outcome) {
    lastLoudness_ = outcome;
    EndStage();
    char line[256];
    std::snprintf(line, sizeof line, "Loudness %.1f LUFS (input %.1f LUFS): gain %+.1f dB", outcome.outputLoudness,
                  outcome.inputLoudness, outcome.gainDb);
    std::string text = line;
    if (outcome.limited) {
        std::snprintf(line, sizeof line, ", limiter on %.1f %% of the time, at most %.1f dB",
                      100.0 * outcome.limitedShare, outcome.deepestReductionDb);
        text += line;
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    if (outcome.targetMissed) {
        std::snprintf(line, sizeof line,
                      "warning: the output is %.1f LUFS, %.1f LU below the target: reaching it would take the "
                      "limiter more than 12 dB",
                      outcome.outputLoudness, outcome.targetLoudness - outcome.outputLoudness);
        Note(line);
    }
}
