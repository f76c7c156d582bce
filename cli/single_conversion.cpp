#include "single_conversion.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "batch.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "console_host.h"
#include "io/audio_input.h"
#include "io/media_file.h"
#include "loudness_measure.h"
#include "save.h"
#include "track_description.h"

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

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8 included) as they are.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A JSON number to `decimals` places; null for what is not there.
std::string JsonNumber(std::optional<double> value, int decimals) {
    if (!value || !std::isfinite(*value)) return "null";
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(*value * scale) / scale;
    return RealToText(rounded == 0.0 ? 0.0 : rounded);
}

std::string JsonTextOrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

std::string TrackJson(const AudioTrack& track) {
    return "{\"number\": " + std::to_string(track.number) + ", \"codec\": " + JsonString(track.codec) +
           ", \"channels\": " + std::to_string(track.channels) + ", \"layout\": " + JsonTextOrNull(track.layout) +
           ", \"sampleRate\": " + std::to_string(track.sampleRate) +
           ", \"bits\": " + (track.bits > 0 ? std::to_string(track.bits) : "null") +
           ", \"language\": " + JsonTextOrNull(track.language) + ", \"title\": " + JsonTextOrNull(track.title) +
           ", \"default\": " + (track.isDefault ? "true" : "false") +
           ", \"durationSeconds\": " + JsonNumber(track.durationSeconds, 3) +
           ", \"startMs\": " + JsonNumber(track.startMs, 3) + ", \"description\": " + JsonString(DescribeTrack(track)) +
           "}";
}

}  // namespace

void ShowTracks(const CommandLine& line, const std::string& inputName) {
    std::vector<AudioTrack> tracks = ListAudioTracks(inputName);
    if (line.track) {
        const int number = InputOptionsFrom(line).track;
        if (number > static_cast<int>(tracks.size())) {
            throw SondrelError(NoSuchAudioTrack(number, static_cast<int>(tracks.size())), inputName);
        }
        tracks = {tracks[static_cast<std::size_t>(number - 1)]};
    }
    if (!line.json) {
        for (const AudioTrack& track : tracks) std::printf("%s\n", DescribeTrack(track).c_str());
        return;
    }
    std::string text = "{\"file\": " + JsonString(inputName) + ", \"tracks\": [";
    for (std::size_t i = 0; i < tracks.size(); ++i) text += (i == 0 ? "\n  " : ",\n  ") + TrackJson(tracks[i]);
    std::printf("%s\n]}\n", text.c_str());
}

void MeasureOneFile(const CommandLine& line, const std::string& inputName) {
    ConsoleHost host(ShowsProgress(line));
    host.BeginBar("measuring");
    const LoudnessFigures figures = MeasureLoudness(inputName, InputOptionsFrom(line), host);
    host.EndBar();
    if (line.json) {
        std::printf(
            "{\"file\": %s, \"integratedLufs\": %s, \"loudnessRangeLu\": %s, \"truePeakDbtp\": %s, "
            "\"samplePeakDbfs\": %s}\n",
            JsonString(inputName).c_str(), JsonNumber(figures.integrated, 2).c_str(),
            JsonNumber(figures.range, 2).c_str(), JsonNumber(figures.truePeak, 2).c_str(),
            JsonNumber(figures.samplePeak, 2).c_str());
        return;
    }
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
    ConsoleHost host(ShowsProgress(line), outputName, inputName);
    PeakLevels peaks;
    Save(request, peaks, host);
    host.EndBar();
    host.ReportClipping();
}
