#include "track_description.h"

#include <cmath>
#include <cstdio>

#include "base/number_text.h"

namespace {

// Milliseconds, with a sign and at most three decimals: "+250", "-120.5".
std::string SignedMs(double ms) {
    const double rounded = std::round(ms * 1000.0) / 1000.0;
    std::string text = RealToText(rounded == 0.0 ? 0.0 : rounded);
    if (rounded > 0.0) text.insert(0, 1, '+');
    return text;
}

std::string Plural(std::uint64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The times of the damaged frames kept in the report, at most a dozen.
std::string DamagedTimes(const InputReport& report) {
    constexpr std::size_t kMostShown = 12;
    std::string text;
    for (std::size_t i = 0; i < report.damagedTimes.size() && i < kMostShown; ++i) {
        text += (i == 0 ? "" : ", ") + ClockTime(report.damagedTimes[i]);
    }
    if (report.damagedFrames > std::min(report.damagedTimes.size(), kMostShown)) text += ", ...";
    return text;
}

}  // namespace

std::string ClockTime(double seconds) {
    const bool negative = seconds < 0.0;
    const auto totalMs = static_cast<long long>(std::llround(std::fabs(seconds) * 1000.0));
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", negative && totalMs > 0 ? "-" : "",
                  totalMs / 3600000, totalMs / 60000 % 60, totalMs / 1000 % 60, totalMs % 1000);
    return text;
}

std::string DescribeTrack(const AudioTrack& track) {
    std::string text = std::to_string(track.number) + ": " + (track.codec.empty() ? "unknown codec" : track.codec);
    text += ", " + Plural(static_cast<std::uint64_t>(std::max(track.channels, 0)), "channel", "channels");
    if (!track.layout.empty()) text += " (" + track.layout + ")";
    if (track.sampleRate > 0) text += ", " + std::to_string(track.sampleRate) + " Hz";
    if (track.bits > 0) text += ", " + std::to_string(track.bits) + "-bit";
    if (!track.language.empty()) text += ", language " + track.language;
    if (!track.title.empty()) text += ", \"" + track.title + "\"";
    if (track.isDefault) text += ", default";
    text += ", duration " + (track.durationSeconds ? ClockTime(*track.durationSeconds) : std::string("unknown"));
    text += ", start " + (track.startMs ? SignedMs(*track.startMs) + " ms" : std::string("unknown"));
    return text;
}

std::vector<std::string> DescribeInputReport(const InputReport& report) {
    std::vector<std::string> lines;
    if (report.damagedFrames > 0) {
        lines.push_back(Plural(report.damagedFrames, "damaged frame", "damaged frames") + " replaced by silence, at " +
                        DamagedTimes(report));
    }
    if (report.gapsFilled > 0) {
        lines.push_back(Plural(report.gapsFilled, "gap", "gaps") + " in the timestamps filled with silence (" +
                        Plural(report.gapFrames, "frame", "frames") + ")");
    }
    if (report.overlapsCut > 0) {
        lines.push_back(Plural(report.overlapsCut, "overlap", "overlaps") + " of the timestamps cut (" +
                        Plural(report.overlapFrames, "frame", "frames") + ")");
    }
    if (report.timestampJumps > 0) {
        lines.push_back(Plural(report.timestampJumps, "jump", "jumps") +
                        " of the timestamps too long for a gap: the samples go on where they are");
    }
    if (report.brokeOffAt) {
        lines.push_back("the input breaks off at " + ClockTime(*report.brokeOffAt) + ": converted up to there");
    }
    return lines;
}
