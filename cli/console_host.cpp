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

bool ConsoleHost::StopRequested() { return ReceivedStopSignal() != 0; }
