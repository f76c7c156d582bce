#include "transcode_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/number_text.h"
#include "encoder_rules.h"
#include "io/wave_header.h"
#include "step_ratio.h"

std::string OutputExtension(const std::string& fileName) {
    const std::size_t point = fileName.rfind('.');
    if (point == std::string::npos || fileName.find('/', point) != std::string::npos) {
        return {};
    }
    std::string extension = fileName.substr(point);
    for (char& letter : extension) {
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    }
    return extension;
}

OutputType OutputTypeOf(const std::string& upperCaseExtension) {
    if (upperCaseExtension == ".MP2") return OutputType::Mp2;
    if (upperCaseExtension == ".MP3") return OutputType::Mp3;
    if (upperCaseExtension == ".AC3") return OutputType::Ac3;
    return OutputType::Wav;
}

std::string FolderOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string{} : fileName.substr(0, slash + 1);
}

std::string StereoMode(const std::string& bitrateText) {
    return ParseIntegerText(bitrateText) < 128 ? "j" : "s";
}

std::string BitrateArgument(const std::string& bitrateText) {
    // The integer reader allows leading blanks only; anything after the
    // number would have failed it.
    const std::size_t first = bitrateText.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : bitrateText.substr(first);
}

TranscodePlan PlanOutput(const std::string& chosenName, const std::string& bitrateText,
                         const ConversionSettings& settings, const std::string& inputFileName) {
    const std::string stereoMode = StereoMode(bitrateText);
    const std::string bitrate = BitrateArgument(bitrateText);

    TranscodePlan plan;
    plan.outputType = OutputTypeOf(OutputExtension(chosenName));
    plan.transcode = plan.outputType != OutputType::Wav;
    plan.outputFolder = FolderOf(chosenName);
    switch (plan.outputType) {
    case OutputType::Mp2: plan.encoderArguments = {"-2lame(", "-m", stereoMode, "-e", "-b", bitrate, ")"}; break;
    case OutputType::Mp3: plan.encoderArguments = {"-lame(", "-m", stereoMode, "-p", "-b", bitrate, ")"}; break;
    case OutputType::Ac3:
        plan.encoderArguments = {"-ac3enc(", "-b", bitrate, ")"};
        if (settings.loudnessTarget) {
            plan.encoderArguments.insert(plan.encoderArguments.end() - 1,
                                         {"-dialnorm", std::to_string(DialnormFor(*settings.loudnessTarget))});
        }
        break;
    case OutputType::Wav: break;
    }
    plan.measureEncoded = plan.transcode && settings.loudnessTarget.has_value();
    if (!plan.transcode) {
        plan.wavFileName = chosenName;
    } else if (!settings.modifyVolume && !settings.modifySampling && !settings.modifyFrame &&
               !settings.loudnessTarget) {
        // Compression acts only with the volume change, so it plays no part.
        plan.passThrough = true;
        plan.wavFileName = inputFileName;
    } else {
        plan.wavFileName = FolderOf(chosenName) + kTemporaryFileName;
    }
    return plan;
}

ConversionSettings SettingsForOutput(ConversionSettings settings, const TranscodePlan& plan) {
    if (!plan.transcode) return settings;
    settings.outputFormat = OutputSampleFormat::Int16;
    if (plan.outputType != OutputType::Ac3) settings.keepChannels = false;
    return settings;
}

void ConvertUnlessTranscoderReads(TranscodePlan& plan, const std::string& inputFileName) {
    if (!plan.passThrough) return;
    bool readable = false;
    try {
        readable = OpenWaveInput(inputFileName).has_value();
    } catch (const SondrelError&) {}
    if (readable) return;
    plan.passThrough = false;
    plan.wavFileName = plan.outputFolder + kTemporaryFileName;
}

std::int32_t PlannedOutputRate(const ConversionSettings& settings, std::int32_t inputSampleRate) {
    SilentHost noWindow;
    return ComputeStep(settings, inputSampleRate, noWindow).sampleRate;
}

void CheckEncoderAccepts(const TranscodePlan& plan, const std::string& bitrateText, std::int32_t outputRate) {
    CheckEncoderAccepts(plan.outputType, bitrateText, outputRate);
}

void CheckEncoderAccepts(OutputType outputType, const std::string& bitrateText, std::int32_t outputRate) {
    OutputFormat format = OutputFormat::Mp3;
    switch (outputType) {
    case OutputType::Wav: return;
    case OutputType::Mp2: format = OutputFormat::Mp2; break;
    case OutputType::Mp3: format = OutputFormat::Mp3; break;
    case OutputType::Ac3: format = OutputFormat::Ac3; break;
    }
    const std::vector<int> allowed = AllowedBitrates(format, outputRate);
    const std::optional<std::int32_t> bitrate = IntegerOfText(bitrateText);
    if (!bitrate) {
        const std::string message = messages::NotValidInteger(bitrateText);
        if (allowed.empty()) throw SondrelError(message);
        throw SondrelError(message + "\n" + FormatName(format) + " at " + std::to_string(outputRate) + " Hz takes " +
                           JoinNumbers(allowed) + " kbps");
    }
    if (std::optional<std::string> problem = EncodingProblem(format, outputRate, *bitrate)) {
        (*problem)[0] = static_cast<char>((*problem)[0] - 'a' + 'A');
        throw SondrelError(*problem);
    }
}

int DialnormFor(double loudnessTarget) {
    return static_cast<int>(std::clamp(std::lround(loudnessTarget), -31L, -1L));
}

std::vector<std::string> TranscoderArguments(const TranscodePlan& plan, const std::string& chosenName) {
    std::vector<std::string> arguments = {"-core(", "-input", plan.wavFileName, "-output", chosenName, ")"};
    if (plan.measureEncoded) arguments.insert(arguments.end() - 1, "-measure");
    arguments.insert(arguments.end(), plan.encoderArguments.begin(), plan.encoderArguments.end());
    return arguments;
}

namespace {

bool EqualLetterCaseAside(const std::string& first, const std::string& second) {
    if (first.size() != second.size()) return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        auto lower = [](char letter) {
            return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
        };
        if (lower(first[i]) != lower(second[i])) return false;
    }
    return true;
}

// The name made absolute from the current folder, with ".", ".." and doubled
// "/" taken out by their letters alone (links are left to the identity test).
std::string LexicalFullName(const std::string& name) {
    std::string full = name;
    if (full.front() != '/') {
        std::string current(4096, '\0');
        if (getcwd(current.data(), current.size()) == nullptr) return name;
        current.resize(current.find('\0'));
        full = current + "/" + name;
    }
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= full.size()) {
        std::size_t end = full.find('/', begin);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

}  // namespace

bool NamesSameFile(const std::string& firstName, const std::string& secondName) {
    if (firstName.empty() || secondName.empty()) return false;
    if (EqualLetterCaseAside(firstName, secondName)) return true;
    if (EqualLetterCaseAside(LexicalFullName(firstName), LexicalFullName(secondName))) return true;
    struct stat first {};
    struct stat second {};
    return stat(firstName.c_str(), &first) == 0 && stat(secondName.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool OutputNamesInput(const std::string& chosenName, const std::string& inputFileName) {
    return NamesSameFile(chosenName, inputFileName);
}

bool TemporaryNamesInput(const TranscodePlan& plan, const std::string& inputFileName) {
    return HasTemporaryFile(plan) && NamesSameFile(plan.wavFileName, inputFileName);
}

void DeleteTemporaryFile(const TranscodePlan& plan) {
    if (HasTemporaryFile(plan)) unlink(plan.wavFileName.c_str());
}
