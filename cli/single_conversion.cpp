#include "single_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/number_text.h"
#include "batch.h"
#include "console_host.h"
#include "io/audio_input.h"
#include "io/media_file.h"
#include "io/output_target.h"
#include "loudness_measure.h"
#include "save.h"
#include "stop_signals.h"
#include "track_description.h"

namespace {

ProgressDisplay ShownProgress(const CommandLine& line) {
    if (line.reportProgress) return ProgressDisplay::Lines;
    return !line.quiet && isatty(STDERR_FILENO) == 1 ? ProgressDisplay::Bar : ProgressDisplay::None;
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

// Without -b: the bitrate nearest to 224 kbps that the encoder takes at the
// output rate (MP3 at 22050 Hz takes no more than 160), said when not 224.
std::string BitrateText(const CommandLine& line, OutputType outputType, const SettingsTexts& settings,
                        const std::string& inputName, ConsoleHost& host) {
    const std::optional<OutputFormat> format = EncodedFormat(outputType);
    if (line.bitrateGiven || !format) return line.bitrate;
    const std::optional<std::int32_t> rate = PlannedOutputRateIfKnown(settings, inputName);
    if (!rate) return line.bitrate;
    const int bitrate = DefaultBitrate(*format, *rate);
    if (bitrate == kUsualBitrate) return line.bitrate;
    host.Note("bitrate " + std::to_string(bitrate) + " kbps, the nearest to " + std::to_string(kUsualBitrate) +
              " that " + FormatName(*format) + " takes at " + std::to_string(*rate) + " Hz (-b chooses another)");
    return std::to_string(bitrate);
}

// "-" as INPUT: standard input, copied into a file with no name in
// `folder` (readers go back and forth in their input, and a normalised or
// loudness-targeted conversion reads it twice, which a pipe cannot do). The
// file has no name to leave behind: it goes with the run however it ends.
// A stop signal while waiting for input ends the run.
class StandardInputSpool {
public:
    explicit StandardInputSpool(const std::string& folder) : file_(AnonymousFileIn(folder)) {
        // Open in besweet.exe too, which reads a WAV input passed through
        // by this name.
        fcntl(file_.Descriptor(), F_SETFD, 0);
        std::vector<char> block(1 << 20);
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
            if (ReceivedStopSignal() != 0) throw SondrelError::Cancelled();
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw SondrelError(FileErrorMessage(errno), kShownName);
            if (got == 0) break;
            file_.Write(block.data(), static_cast<std::size_t>(got));
        }
    }
    // The name under which this process (and a child) reads the copy.
    std::string Name() const { return "/proc/self/fd/" + std::to_string(file_.Descriptor()); }
    // The error as the user should read it: naming standard input.
    SondrelError Shown(const SondrelError& error) const {
        std::string message = error.what();
        const std::string name = Name();
        for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at)) {
            message.replace(at, name.size(), kShownName);
        }
        return SondrelError(error.Kind(), message, error.FileName() == name ? kShownName : error.FileName());
    }

    static constexpr const char* kShownName = "standard input";

private:
    BinaryFile file_;
};

// Runs `work` with the input's name: "-" copied into a spool in `folder`.
template <typename Work>
void WithInput(const std::string& inputName, const std::string& folder, const Work& work) {
    if (inputName != kStandardStreamName) {
        work(inputName);
        return;
    }
    const StandardInputSpool spool(folder);
    try {
        work(spool.Name());
    } catch (const SondrelError& error) {
        throw spool.Shown(error);
    }
}

// One conversion of a file that has a name.
void ConvertNamedFile(const CommandLine& line, const SettingsTexts& settings, const std::string& inputName,
                      const std::string& shownInputName, const std::string& outputName) {
    SaveRequest request;
    request.inputFileName = inputName;
    request.outputName = outputName;
    request.settings = settings;
    request.namesAllowedBitrates = true;
    if (line.extension) {
        request.outputType = OutputTypeOf(OutputExtension("-." + *line.extension));
    }
    ConsoleHost host(ShownProgress(line), outputName, shownInputName);
    host.ShowTranscoderLines(line.verbose);
    request.bitrateText = BitrateText(line, request.outputType.value_or(OutputTypeOf(OutputExtension(outputName))),
                                      settings, inputName, host);
    PeakLevels peaks;
    try {
        Save(request, peaks, host);
    } catch (const SondrelError& error) {
        // The bitrate is read right after the check that the output is not
        // the input: a text that is no number fails there, with the values
        // the encoder takes where they are known.
        if (!IntegerOfText(line.bitrate) && error.Kind() == ErrorKind::Failure) {
            throw SondrelError::Usage(std::string("--bitrate: ") + error.what());
        }
        throw;
    }
    host.EndBar();
    host.ReportClipping();
}

}  // namespace

void ShowTracks(const CommandLine& line, const std::string& inputName) {
    std::vector<AudioTrack> tracks = ListAudioTracks(inputName);
    if (line.track) {
        const int number = InputOptionsFrom(line).track;
        const std::optional<AudioTrack> chosen = ChosenTrack(tracks, number);
        if (!chosen) throw SondrelError(NoSuchAudioTrack(number, static_cast<int>(tracks.size())), inputName);
        tracks = {*chosen};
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
    ConsoleHost host(ShownProgress(line));
    host.BeginBar("measuring");
    LoudnessFigures figures;
    WithInput(inputName, TemporaryFolder(),
              [&](const std::string& name) { figures = MeasureLoudness(name, InputOptionsFrom(line), host); });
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
    // Beside the output, as its temporary files: a stream's go with the others.
    const std::string folder = IsStreamOutput(outputName)     ? TemporaryFolder()
                               : FolderOf(outputName).empty() ? std::string("./")
                                                              : FolderOf(outputName);
    WithInput(inputName, folder, [&](const std::string& name) {
        ConvertNamedFile(line, settings, name,
                         inputName == kStandardStreamName ? StandardInputSpool::kShownName : inputName, outputName);
    });
}
