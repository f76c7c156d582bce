/*
 * Turns a chosen output name, a typed bitrate and the conversion settings into a TranscodePlan:
 * the output type, whether the external encoder runs, which WAV file it reads, where temporary
 * files go and the encoder's own arguments. PlanOutput builds the plan; TagWithTrack,
 * SettingsForOutput and ConvertUnlessTranscoderReads then adjust the plan or the settings for it,
 * and TranscoderArguments turns the finished plan into the command line. The CheckEncoderAccepts
 * overloads and OptionsTheEncoderTakes test a bitrate and an output rate against the encoder's
 * rules and suggest options it would take.
 */
#include "transcode_plan.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/letter_case.h"
#include "base/number_text.h"
#include "encoder_rules.h"
#include "io/audio_input.h"
#include "io/output_target.h"
#include "io/wave_header.h"
#include "step_ratio.h"

std::string OutputExtension(const std::string& fileName) {
    const std::size_t point = fileName.rfind('.');
    // A dot with a slash after it belongs to a folder, not the file: "dir.v2/out" has no extension
    // and so becomes WAV output.
    if (point == std::string::npos || fileName.find('/', point) != std::string::npos) {
        return {};
    }
    // The dot is kept and the letters upper-cased, so ".mp3" and ".Mp3" both match ".MP3".
    return UpperCase(fileName.substr(point));
}

OutputType OutputTypeOf(const std::string& upperCaseExtension) {
    if (upperCaseExtension == ".MP2") return OutputType::Mp2;
    if (upperCaseExtension == ".MP3") return OutputType::Mp3;
    if (upperCaseExtension == ".AC3") return OutputType::Ac3;
    if (upperCaseExtension == ".FLAC") return OutputType::Flac;
    // An unknown or empty extension means WAV output.
    return OutputType::Wav;
}

std::string FolderOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    // The trailing slash is kept so a file name can be appended directly: "a/b/c.mp3" gives
    // "a/b/", and a bare name gives the empty string, the current folder.
    return slash == std::string::npos ? std::string{} : fileName.substr(0, slash + 1);
}

Bitrate ReadBitrate(const std::string& text) {
    Bitrate bitrate;
    bitrate.kbps = ParseIntegerText(text);
    // The integer reader allows leading blanks only; anything after the
    // number would have failed it.
    bitrate.argument = text.substr(text.find_first_not_of(' '));
    // The argument keeps the typed digits without leading blanks, for the encoder's command line:
    // " 192" gives kbps 192 and argument "192".
    return bitrate;
}

std::string StereoMode(std::int32_t bitrateKbps) {
    // Below 128 kbps the mode is "j", from 128 up "s": 112 gives "j", 128 gives "s".
    return bitrateKbps < 128 ? "j" : "s";
}

TranscodePlan PlanOutput(const std::string& chosenName, const Bitrate& bitrateRead, const ConversionSettings& settings,
                         const std::string& inputFileName, std::optional<OutputType> outputType) {
    const std::string stereoMode = StereoMode(bitrateRead.kbps);
    const std::string& bitrate = bitrateRead.argument;

    TranscodePlan plan;
    plan.bitrateKbps = bitrateRead.kbps;
    plan.outputType = outputType.value_or(OutputTypeOf(OutputExtension(chosenName)));
    // Only MP2, MP3 and AC3 go through the external encoder; FLAC is encoded by the program itself
    // from a temporary WAV.
    plan.transcode = plan.outputType != OutputType::Wav && plan.outputType != OutputType::Flac;
    // Never beside a device: a stream's temporary file goes with the others.
    plan.outputFolder = IsStreamOutput(chosenName) ? TemporaryFolder() : FolderOf(chosenName);
    switch (plan.outputType) {
    case OutputType::Mp2: plan.encoderArguments = {"-2lame(", "-m", stereoMode, "-e", "-b", bitrate, ")"}; break;
    case OutputType::Mp3: plan.encoderArguments = {"-lame(", "-m", stereoMode, "-p", "-b", bitrate, ")"}; break;
    case OutputType::Ac3:
        plan.encoderArguments = {"-ac3enc(", "-b", bitrate, ")"};
        if (settings.loudnessTarget) {
            // Inserted before the closing ")" so the option stays inside the encoder's group: a
            // target of -23 LUFS adds "-dialnorm -23".
            plan.encoderArguments.insert(plan.encoderArguments.end() - 1,
                                         {"-dialnorm", std::to_string(DialnormFor(*settings.loudnessTarget))});
        }
        break;
    case OutputType::Wav:
    case OutputType::Flac: break;
    }
    // A loudness target on an encoded output makes the encode measured, and TranscoderArguments
    // then adds "-measure".
    plan.measureEncoded = plan.transcode && settings.loudnessTarget.has_value();
    if (plan.outputType == OutputType::Flac) {
        // Where the conversion's WAV file is held while FLAC is encoded.
        plan.wavFileName = plan.outputFolder + kTemporaryFileName;
    } else if (!plan.transcode) {
        // WAV output is written straight under the chosen name.
        plan.wavFileName = chosenName;
    } else if (!settings.modifyVolume && !settings.modifySampling && !settings.modifyFrame &&
               !settings.loudnessTarget && settings.input.delayMs == 0.0) {
        // Compression acts only with the volume change, so it plays no part.
        plan.passThrough = true;
        // The transcoder reads the input itself with nothing converted;
        // ConvertUnlessTranscoderReads takes this back when the input is no WAV file it can read.
        plan.wavFileName = inputFileName;
    } else {
        // Only the base temporary name; the Save hands the transcoder the name it actually
        // claimed, which may carry a number.
        plan.wavFileName = plan.outputFolder + kTemporaryFileName;
    }
    return plan;
}

void TagWithTrack(TranscodePlan& plan, const AudioTrack& track) {
    // Only MP3 takes tags, and an empty argument list has no closing ")" to insert before.
    if (plan.outputType != OutputType::Mp3 || plan.encoderArguments.empty()) return;
    std::vector<std::string> tags;
    if (!track.title.empty()) tags.insert(tags.end(), {"-title", track.title});
    if (!track.language.empty()) tags.insert(tags.end(), {"-language", track.language});
    // The tags go before the closing ")": a title "Commentary" and language "eng" add "-title
    // Commentary -language eng".
    plan.encoderArguments.insert(plan.encoderArguments.end() - 1, tags.begin(), tags.end());
}

ConversionSettings SettingsForOutput(ConversionSettings settings, const TranscodePlan& plan) {
    if (!plan.transcode) return settings;
    // Any transcoded output is converted to 16-bit samples, and keepChannels survives only for
    // AC3.
    settings.outputFormat = OutputSampleFormat::Int16;
    if (plan.outputType != OutputType::Ac3) settings.keepChannels = false;
    return settings;
}

namespace {

// A 16-bit stereo PCM WAV file that opens: what the transcoder reads itself.
bool TranscoderReads(const std::string& inputFileName) {
    try {
        return OpenWaveInput(inputFileName).has_value();
    } catch (const SondrelError&) {
        // The engine meets the input's failure again and reports it.
        return false;
    }
}

}  // namespace

void ConvertUnlessTranscoderReads(TranscodePlan& plan, const std::string& inputFileName) {
    // Nothing changes when the plan already converts or the transcoder can read the input as it
    // is.
    if (!plan.passThrough || TranscoderReads(inputFileName)) return;
    plan.passThrough = false;
    // Falls back to converting into the temporary WAV, as PlanOutput does whenever a setting
    // changes the audio.
    plan.wavFileName = plan.outputFolder + kTemporaryFileName;
}

std::int32_t PlannedOutputRate(const ConversionSettings& settings, std::int32_t inputSampleRate) {
    return ComputeStep(settings, inputSampleRate).sampleRate;
}

std::optional<std::int32_t> PlannedOutputRateIfKnown(const SettingsTexts& texts, const std::string& inputFileName) {
    const std::optional<ConversionSettings> settings = RateSettingsIfNumbers(texts);
    // Nothing while the rate texts are not yet all numbers.
    if (!settings) return std::nullopt;
    try {
        return PlannedOutputRate(*settings, OpenAudioInput(inputFileName, settings->input)->Format().sampleRate);
    } catch (const SondrelError&) {
        // An input that cannot be read, or a step beyond the arithmetic:
        // the rate stays unknown.
        return std::nullopt;
    }
}

// Nothing for WAV and FLAC output, which take any bitrate.
std::optional<OutputFormat> EncodedFormat(OutputType outputType) {
    switch (outputType) {
    case OutputType::Wav:
    case OutputType::Flac: return std::nullopt;
    case OutputType::Mp2: return OutputFormat::Mp2;
    case OutputType::Mp3: return OutputFormat::Mp3;
    case OutputType::Ac3: return OutputFormat::Ac3;
    }
    // Reached only for a value outside the enumeration.
    return std::nullopt;
}

namespace {

void CheckEncoderAccepts(OutputFormat format, std::int32_t bitrateKbps, std::int32_t outputRate) {
    if (std::optional<std::string> problem = EncodingProblem(format, outputRate, bitrateKbps)) {
        // The rule's problem text becomes the error message, with a capital first letter.
        throw SondrelError(CapitalisedFirstLetter(*problem));
    }
}

}  // namespace

void CheckEncoderAccepts(const TranscodePlan& plan, std::int32_t outputRate) {
    if (const std::optional<OutputFormat> format = EncodedFormat(plan.outputType)) {
        CheckEncoderAccepts(*format, plan.bitrateKbps, outputRate);
    }
}

void CheckEncoderAccepts(OutputType outputType, const std::string& bitrateText, std::int32_t outputRate) {
    const std::optional<OutputFormat> format = EncodedFormat(outputType);
    if (!format) return;
    const std::optional<std::int32_t> bitrate = IntegerOfText(bitrateText);
    // A text that is no whole number is refused; when the encoder lists bitrates for this rate,
    // they follow on a second line.
    if (!bitrate) {
        const std::string message = messages::NotValidInteger(bitrateText);
        const std::vector<int> allowed = AllowedBitrates(*format, outputRate);
        if (allowed.empty()) throw SondrelError(message);
        throw SondrelError(message + "\n" +
                           messages::BitratesTaken(FormatName(*format), outputRate, JoinNumbers(allowed)));
    }
    CheckEncoderAccepts(*format, *bitrate, outputRate);
}

std::string OptionsTheEncoderTakes(OutputType outputType, std::int32_t bitrateKbps, std::int32_t outputRate) {
    const std::optional<OutputFormat> format = EncodedFormat(outputType);
    // Empty when the format takes any bitrate or already accepts this pair, so the caller rethrows
    // its plain refusal.
    if (!format || !EncodingProblem(*format, outputRate, bitrateKbps)) return {};
    std::string options;
    int rate = outputRate;
    const std::vector<int> rates = AllowedSampleRates(*format);
    if (std::find(rates.begin(), rates.end(), outputRate) == rates.end()) {
        // A rate the encoder lacks goes up to the next one it takes, or down to its highest: with
        // rates 32000, 44100 and 48000, 22050 becomes 32000 and 96000 becomes 48000.
        const auto higher = std::lower_bound(rates.begin(), rates.end(), outputRate);
        rate = higher != rates.end() ? *higher : rates.back();
        options = "-s " + std::to_string(rate);
    }
    // Bitrates are looked up at the suggested rate, since the allowed ones can differ between
    // rates.
    const std::vector<int> bitrates = AllowedBitrates(*format, rate);
    if (std::find(bitrates.begin(), bitrates.end(), bitrateKbps) == bitrates.end()) {
        if (const std::optional<int> nearest = NearestAllowed(bitrates, bitrateKbps)) {
            // Appended after any rate option: "-s 32000 -b 192", or "-b 192" alone when the rate
            // was accepted.
            options += (options.empty() ? "-b " : " -b ") + std::to_string(*nearest);
        }
    }
    return options;
}

int DialnormFor(double loudnessTarget) {
    // Rounded and held to -31 through -1: -23.4 gives -23, -40 gives -31, 0 gives -1.
    return static_cast<int>(std::clamp(std::lround(loudnessTarget), -31L, -1L));
}

std::vector<std::string> TranscoderArguments(const TranscodePlan& plan, const std::string& chosenName) {
    // The core group names the WAV file to read and the output; the encoder's own group is
    // appended after it.
    std::vector<std::string> arguments = {"-core(", "-input", plan.wavFileName, "-output", chosenName, ")"};
    // "-measure" goes inside the core group, before its closing ")".
    if (plan.measureEncoded) arguments.insert(arguments.end() - 1, "-measure");
    arguments.insert(arguments.end(), plan.encoderArguments.begin(), plan.encoderArguments.end());
    return arguments;
}

bool OutputNamesInput(const std::string& chosenName, const std::string& inputFileName) {
    return NamesSameFile(chosenName, inputFileName);
}

bool TemporaryNamesInput(const TranscodePlan& plan, const std::string& inputFileName) {
    // A pass-through plan's wavFileName is the input itself, which must not count as a clash, so
    // only a plan with a temporary file is compared.
    return HasTemporaryFile(plan) && NamesSameFile(plan.wavFileName, inputFileName);
}
