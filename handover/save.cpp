#include "save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "flac_output.h"
#include "io/audio_input.h"
#include "io/output_target.h"
#include "io/replacing_file.h"
#include "temporary_file.h"

namespace {

// How far the decoded output may be from the target before it is encoded
// once more, and how far after that before the user is warned.
constexpr double kLoudnessToCorrect = 0.1;  // LU
constexpr double kTruePeakToCorrect = 0.3;  // dB over the ceiling
constexpr double kLoudnessToWarn = 0.3;     // LU
constexpr double kTruePeakToWarn = 0.5;     // dB over the ceiling

// The sample rate of the input's chosen track as far as its header tells;
// nothing when it cannot be read (it fails with its own message where the
// Save first reads it).
std::optional<std::int32_t> InputSampleRateIfKnown(const std::string& inputFileName, const InputOptions& options) {
    try {
        if (options.track != 0) return OpenAudioInput(inputFileName, options)->Format().sampleRate;
        return ProbeSampleRate(inputFileName);
    } catch (const SondrelError&) {
        return std::nullopt;
    }
}

// The input's track that the Save converts, as its container describes it;
// nothing when it cannot be read (the Save fails on it later with its own
// message).
std::optional<AudioTrack> InputTrackIfKnown(const std::string& inputFileName, const InputOptions& options) {
    try {
        return ChosenTrack(ListAudioTracks(inputFileName), options.track);
    } catch (const SondrelError&) {
        return std::nullopt;
    }
}

// Refuses an input whose channels AC3 cannot carry when they are kept:
// more than 5.1, or a layout AC3 has not.
void CheckAc3CarriesChannels(const std::string& inputName, const InputOptions& options) {
    const std::vector<std::uint32_t> speakers = OpenAudioInput(inputName, options)->Format().speakers;
    // Mono and stereo go to AC3 as they are.
    if (speakers.size() <= 2) return;
    if (speakers.size() > static_cast<std::size_t>(kMostAc3Channels)) {
        throw SondrelError(
            messages::Ac3TooManyChannels(inputName, static_cast<int>(speakers.size()), kMostAc3Channels));
    }
    if (const std::optional<std::string> problem = Ac3ChannelProblem(speakers)) {
        throw SondrelError(messages::Ac3CannotCarry(inputName, *problem));
    }
}

// The transcoder's output's folder must be there ("Invalid filename"), as
// the engine's own output's must: refused where the engine would meet it,
// also when the input passes through.
void RefuseMissingFolder(const std::string& outputName) {
    const std::string folder = FolderOf(outputName);
    struct stat info {};
    if (!folder.empty() && stat(folder.c_str(), &info) != 0) {
        throw SondrelError(FileErrorMessage(errno, outputName), outputName);
    }
}

// Copies a finished file into a stream output.
void CopyFileIntoStream(const std::string& fileName, const std::string& streamName) {
    BinaryFile finished = BinaryFile::OpenForReading(fileName);
    CopyIntoStream(finished, streamName);
}

// One Save as it runs.
class SaveRun {
public:
    SaveRun(const SaveRequest& request, PeakLevels& peaks, SaveHost& host)
        : request_(request),
          input_(request.inputFileName),
          output_(request.outputName),
          peaks_(peaks),
          host_(host),
          settings_(request.settings.choices) {}

    void Run();

private:
    Bitrate ReadBitrateText() const;
    void CheckEncodedOutput();
    void ReadInputAndNumbers();
    void WriteFlac();
    ChildProcess RunTranscoder(const std::string& wavName, const std::string& encodedName, SaveStage stage);
    DecodedLoudness TranscodeAndMeasure(const std::string& wavName, const std::string& encodedName);
    void EncodeToLoudnessTarget(ClaimedTemporaryFile& temporary, const ConversionResult& written);

    const SaveRequest& request_;
    const std::string& input_;
    const std::string& output_;
    PeakLevels& peaks_;
    SaveHost& host_;
    // The settings as far as their texts have been read.
    ConversionSettings settings_;
    bool outputRateRead_ = false;
    TranscodePlan plan_;
    std::int32_t inputRate_ = 0;
};

void SaveRun::Run() {
    if (OutputNamesInput(output_, input_)) throw SondrelError(ErrorKind::SameFile, messages::kOutputIsInput);
    plan_ = PlanOutput(output_, ReadBitrateText(), settings_, input_, request_.outputType);
    settings_ = SettingsForOutput(settings_, plan_);
    ConvertUnlessTranscoderReads(plan_, input_);
    if (TemporaryNamesInput(plan_, input_)) {
        throw SondrelError(ErrorKind::SameFile, messages::TemporaryIsInput(plan_.wavFileName));
    }
    if (plan_.outputType == OutputType::Mp3 && settings_.keepMetadata) {
        if (const std::optional<AudioTrack> track = InputTrackIfKnown(input_, settings_.input)) {
            TagWithTrack(plan_, *track);
        }
    }
    if (plan_.outputType == OutputType::Flac && settings_.outputFormat == OutputSampleFormat::Float32) {
        throw SondrelError(messages::kFlacTakesIntegers);
    }

    host_.BeginStage(SaveStage::Checking);
    ReadFrameRates(request_.settings, settings_);
    if (plan_.transcode) CheckEncodedOutput();

    if (settings_.modifyVolume && settings_.normalise) {
        host_.BeginStage(SaveStage::Reading);
        ScanPeaks(input_, settings_, peaks_, host_);
    }

    host_.BeginStage(plan_.transcode ? SaveStage::WritingTemporary : SaveStage::Writing);
    if (plan_.transcode) RefuseMissingFolder(output_);
    if (!RunsEngine(plan_)) {
        // The transcoder reads the input itself: a 16-bit stereo WAV file.
        RunTranscoder(plan_.wavFileName, output_, SaveStage::Transcoding);
        return;
    }
    ReadInputAndNumbers();
    if (plan_.outputType == OutputType::Flac) {
        WriteFlac();
        return;
    }
    if (!plan_.transcode) {
        host_.ShowConversion(ConvertFile(input_, output_, settings_, peaks_, host_));
        return;
    }
    // Held by this Save alone until it ends, however it ends: a second Save
    // into the same folder gets a name of its own.
    ClaimedTemporaryFile temporary = ClaimedTemporaryFile::Claim(plan_.outputFolder, input_);
    const ConversionResult written = ConvertFileInto(input_, temporary.File(), settings_, peaks_, host_);
    host_.ShowConversion(written);
    if (plan_.measureEncoded) {
        EncodeToLoudnessTarget(temporary, written);
    } else {
        RunTranscoder(temporary.Name(), output_, SaveStage::Transcoding);
    }
}

// The bitrate text is read for every output type, before anything else.
Bitrate SaveRun::ReadBitrateText() const {
    try {
        return ReadBitrate(request_.bitrateText);
    } catch (const SondrelError&) {
        const OutputType outputType = request_.outputType.value_or(OutputTypeOf(OutputExtension(output_)));
        if (request_.namesAllowedBitrates && EncodedFormat(outputType)) {
            if (const std::optional<std::int32_t> rate = PlannedOutputRateIfKnown(request_.settings, input_)) {
                CheckEncoderAccepts(outputType, request_.bitrateText, *rate);
            }
        }
        throw;
    }
}

// What the encoder or the file system would refuse is refused before
// anything is written.
void SaveRun::CheckEncodedOutput() {
    // The transcoder replaces its output by a rename, which would go round
    // a protected file's permissions.
    RefuseReadOnlyFile(output_);
    if (const std::optional<std::int32_t> inputRate = InputSampleRateIfKnown(input_, settings_.input)) {
        ReadOutputRate(request_.settings, settings_);
        outputRateRead_ = true;
        const std::int32_t outputRate = PlannedOutputRate(settings_, *inputRate);
        try {
            CheckEncoderAccepts(plan_, outputRate);
        } catch (const SondrelError& refusal) {
            const std::string options = request_.namesAllowedBitrates
                                            ? OptionsTheEncoderTakes(plan_.outputType, plan_.bitrateKbps, outputRate)
                                            : std::string();
            if (options.empty()) throw;
            throw SondrelError(std::string(refusal.what()) + "\nTry " + options);
        }
    }
    if (plan_.outputType == OutputType::Ac3 && settings_.keepChannels) CheckAc3CarriesChannels(input_, settings_.input);
}

// The engine's first look at the input, then the numbers of the conversion
// in the order it meets them: the output rate, the step (whose floor may
// correct a setting), the percentages.
void SaveRun::ReadInputAndNumbers() {
    inputRate_ = OpenAudioInput(input_, request_.settings.choices.input)->Format().sampleRate;
    if (!outputRateRead_) ReadOutputRate(request_.settings, settings_);
    host_.ShowCorrection(ComputeStep(settings_, inputRate_));
    ReadPercentages(request_.settings, settings_);
}

// FLAC is encoded from a WAV file of the conversion, held by this Save
// alone, into a file that replaces the output (a symlink's target) once
// complete. The encoder seeks back to finish its header, so a stream output
// gets the finished encode copied into it.
void SaveRun::WriteFlac() {
    const OutputTarget target = ResolveOutput(output_);
    const bool stream = target.kind == OutputKind::Stream;
    if (!stream) RefuseUnreplaceable(target.fileName);
    ClaimedTemporaryFile temporary = ClaimedTemporaryFile::Claim(plan_.outputFolder, input_);
    host_.ShowConversion(ConvertFileInto(input_, temporary.File(), settings_, peaks_, host_));
    if (host_.StopRequested()) throw SondrelError::Cancelled();
    host_.BeginStage(SaveStage::Encoding);
    if (stream) {
        BinaryFile encoded = AnonymousFileIn({});
        EncodeFlac(temporary.Name(), encoded, host_);
        CopyIntoStream(encoded, output_);
        return;
    }
    ReplacingFile flac(target.fileName);
    EncodeFlac(temporary.Name(), flac.File(), host_);
    flac.Commit();
}

// Hands `wavName` to besweet.exe, which encodes it into `encodedName` (the
// output, or a file held beside it), and waits for it.
ChildProcess SaveRun::RunTranscoder(const std::string& wavName, const std::string& encodedName, SaveStage stage) {
    if (host_.StopRequested()) throw SondrelError::Cancelled();
    host_.BeginStage(stage);
    TranscodePlan handedOver = plan_;
    handedOver.wavFileName = wavName;
    const std::string folder = request_.transcoderFolder.empty() ? ProgramFolder() : request_.transcoderFolder;
    ChildStartOptions options = host_.TranscoderOptions(stage);
    std::string handedName = encodedName;
    if (encodedName == kStandardStreamName) {
        // The transcoder's own stdout carries its progress: it gets ours as
        // a descriptor of its own.
        options.outputDescriptor = STDOUT_FILENO;
        handedName = kInheritedOutputName;
    }
    ChildProcess process = StartTranscoder(folder, TranscoderArguments(handedOver, handedName), options);
    host_.WaitForTranscoder(process, stage);
    std::optional<std::string> failure = TranscodeFailure(process.Status(), encodedName, output_);
    host_.TranscoderEnded(process, failure.has_value());
    if (failure) {
        // The descriptor it was handed is our standard output.
        if (handedName != encodedName) {
            for (std::size_t at = failure->find(handedName); at != std::string::npos; at = failure->find(handedName)) {
                failure->replace(at, handedName.size(), ShownOutputName(encodedName));
            }
        }
        const bool started = process.Status().kind != ExitStatus::Kind::NotStarted;
        throw SondrelError(started ? ErrorKind::TranscoderFailed : ErrorKind::TranscoderNotStarted, *failure);
    }
    return process;
}

// The same, for an encode that besweet.exe decodes again and measures: its
// figures.
DecodedLoudness SaveRun::TranscodeAndMeasure(const std::string& wavName, const std::string& encodedName) {
    const ChildProcess process = RunTranscoder(wavName, encodedName, SaveStage::Encoding);
    for (const std::string& line : process.OutputLines()) {
        if (const std::optional<DecodedLoudness> figures = ParseDecodedLoudnessLine(line)) return *figures;
    }
    throw SondrelError(messages::TranscoderReportedNoLoudness(output_));
}

// The encoder moves the loudness and the true peak a little (LAME decodes
// a few tenths of a dB low, AC3 overshoots the peaks): the first encode is
// measured, and when it is off the WAV is converted again for a target and
// a ceiling moved by what the first encode missed, and encoded once more.
void SaveRun::EncodeToLoudnessTarget(ClaimedTemporaryFile& temporary, const ConversionResult& written) {
    const double target = *settings_.loudnessTarget;
    const double ceiling = settings_.truePeakCeiling;
    const LoudnessOutcome writtenLoudness = written.loudness.value_or(LoudnessOutcome{});

    // The first encode is held beside the output under a name of its own
    // (the transcoder renames what it wrote over that name) until it is
    // known to be the final one; an older output stays as it was till then.
    // A stream output gets the final encode copied into it.
    const bool stream = IsStreamOutput(output_);
    const std::string heldName = stream ? plan_.outputFolder + "sondrel-encoded" : output_;
    ReplacingFile first(heldName);
    const DecodedLoudness decoded = TranscodeAndMeasure(temporary.Name(), first.TemporaryName());
    // The whole distance to the target is put right, what the limiter may
    // have left of it as well as what the encoder changed; the ceiling
    // comes down by what the encoder added to the peaks.
    const double loudnessMiss = decoded.integrated - target;
    const double peakChange = decoded.truePeak - writtenLoudness.outputTruePeak;
    const bool measurable = std::isfinite(loudnessMiss) && std::isfinite(peakChange);
    if (!measurable || (std::fabs(decoded.integrated - target) <= kLoudnessToCorrect &&
                        decoded.truePeak <= ceiling + kTruePeakToCorrect)) {
        host_.ShowDecodedLoudness(plan_.outputType, decoded, std::nullopt);
        if (stream) {
            CopyFileIntoStream(first.TemporaryName(), output_);
        } else {
            first.Commit();
        }
        return;
    }

    ConversionSettings corrected = settings_;
    corrected.loudnessTarget = target - loudnessMiss;
    corrected.truePeakCeiling = ceiling - std::max(0.0, peakChange);
    host_.ShowDecodedLoudness(plan_.outputType, decoded,
                              LoudnessRetry{*corrected.loudnessTarget, corrected.truePeakCeiling});
    host_.BeginStage(SaveStage::WritingTemporary);
    host_.ShowCorrection(ComputeStep(corrected, inputRate_));
    host_.ShowConversion(ConvertFileInto(input_, temporary.File(), corrected, peaks_, host_));
    std::optional<ReplacingFile> second;
    if (stream) second.emplace(heldName);
    const DecodedLoudness final = TranscodeAndMeasure(temporary.Name(), stream ? second->TemporaryName() : output_);
    if (stream) CopyFileIntoStream(second->TemporaryName(), output_);
    host_.ShowDecodedLoudness(plan_.outputType, final, std::nullopt);
    if (std::fabs(final.integrated - target) > kLoudnessToWarn || final.truePeak > ceiling + kTruePeakToWarn) {
        host_.WarnDecodedLoudness(final, target, ceiling);
    }
}

}  // namespace

void Save(const SaveRequest& request, PeakLevels& peaks, SaveHost& host) {
    SaveRun(request, peaks, host).Run();
}
