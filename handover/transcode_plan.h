// What one Save does with its output name: a WAV file written directly, or a
// temporary WAV file that besweet.exe turns into MP2, MP3 or AC3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion_settings.h"
#include "encoder_rules.h"
#include "io/file_names.h"
#include "settings_texts.h"

// FLAC is written by the program itself (libsndfile), from a temporary WAV
// file as the transcoder's outputs are.
enum class OutputType { Wav, Mp2, Mp3, Ac3, Flac };

// The name of the temporary WAV file, made in the output folder.
inline constexpr const char* kTemporaryFileName = "Brolix.Tmp";

// The transcoder's file name, found in the program's own folder.
inline constexpr const char* kTranscoderFileName = "besweet.exe";

// The bitrate as the user typed it, read once: as a whole number for every
// output type, WAV included.
struct Bitrate {
    std::int32_t kbps = 0;
    // What the transcoder is given: the text as typed, less the leading
    // blanks that the integer reader allows (" 128" -> "128"); "$80" stays
    // "$80".
    std::string argument;
};

// Reads the bitrate text; raises SondrelError "'%s' is not a valid integer
// value" for a text that is no whole number.
Bitrate ReadBitrate(const std::string& text);

// Everything one Save needs to know about its output, worked out before any
// file is touched.
struct TranscodePlan {
    OutputType outputType = OutputType::Wav;
    std::int32_t bitrateKbps = 0;
    // MP2, MP3 or AC3: the engine's WAV output goes on to the transcoder.
    bool transcode = false;
    // Transcoded output with no volume, sampling or frame change: the engine
    // is not run, the transcoder reads the input itself, nothing is deleted.
    bool passThrough = false;
    // The WAV file the engine writes and the transcoder reads: the chosen name
    // for WAV output, the output folder + "Brolix.Tmp" for encoded output,
    // the input itself when passing through.
    std::string wavFileName;
    // The folder of the chosen name, where a temporary file goes (for a
    // device, a pipe, a socket or "-", the folder of temporary files).
    std::string outputFolder;
    // The encoder's part of the transcoder's arguments, e.g.
    // {"-lame(", "-m", "s", "-p", "-b", "256", ")"}; empty for WAV output.
    // AC3 made to a loudness target carries its dialnorm ("-dialnorm", "-23").
    std::vector<std::string> encoderArguments;
    // Encoded output made to a loudness target: the transcoder decodes what
    // it wrote and reports its loudness ("-measure"), so that the converter
    // can put right what the encoder changed.
    bool measureEncoded = false;
};

// The AC3 dialnorm for a loudness target: the target rounded to whole dB,
// within the field's -31 to -1.
int DialnormFor(double loudnessTarget);

// The part of `fileName` from its last "." to the end, provided no "/"
// follows that "."; empty otherwise. Only the letters a to z are upper-cased.
// "dir/Song.Mp3" -> ".MP3"; "my.dir/out" -> ""; "out." -> ".".
std::string OutputExtension(const std::string& fileName);

// MP2, MP3, AC3 or FLAC for exactly ".MP2", ".MP3", ".AC3" or ".FLAC"; WAV
// for any other extension, the empty one included.
OutputType OutputTypeOf(const std::string& upperCaseExtension);

// Everything up to and including the last "/" of `fileName`; empty (the
// current folder) when it has none.
std::string FolderOf(const std::string& fileName);

// "j" (joint stereo) below 128 kbps, "s" from 128 on.
std::string StereoMode(std::int32_t bitrateKbps);

// Works out output type, temporary name, encoder arguments and the
// pass-through case from the chosen output name, the bitrate and the
// settings' choices. Touches no file.
// `outputType`, when given, stands for the name's extension.
TranscodePlan PlanOutput(const std::string& chosenName, const Bitrate& bitrate, const ConversionSettings& settings,
                         const std::string& inputFileName, std::optional<OutputType> outputType = std::nullopt);

// MP3 output names the film track it comes from in its ID3 tag: its title
// and language, when the track has them, join the encoder's arguments.
void TagWithTrack(TranscodePlan& plan, const AudioTrack& track);

// The settings as the output can take them: MP2 and MP3 always get the
// stereo downmix, and the transcoder reads 16-bit samples.
ConversionSettings SettingsForOutput(ConversionSettings settings, const TranscodePlan& plan);

// Passing through hands the input itself to the transcoder, which reads
// only 16-bit stereo PCM WAV files: any other input is converted into the
// temporary file instead. Reads the input's header.
void ConvertUnlessTranscoderReads(TranscodePlan& plan, const std::string& inputFileName);

// The engine runs for every output but the pass-through case.
inline bool RunsEngine(const TranscodePlan& plan) {
    return !plan.passThrough;
}

// The temporary file exists only when the engine wrote it for the
// transcoder or the FLAC encoder.
inline bool HasTemporaryFile(const TranscodePlan& plan) {
    return (plan.transcode || plan.outputType == OutputType::Flac) && !plan.passThrough;
}

// The sample rate of the WAV file the transcoder will get: the input's own
// rate changed as the settings ask (the step's floor included).
std::int32_t PlannedOutputRate(const ConversionSettings& settings, std::int32_t inputSampleRate);

// The same for settings still as typed and an input still unread: nothing
// when the input does not tell its rate or a text the changes that are on
// need is no number. For checks that only ask.
std::optional<std::int32_t> PlannedOutputRateIfKnown(const SettingsTexts& texts, const std::string& inputFileName);

// The encoder's rules, checked before the conversion starts so that nothing
// is converted for an output the transcoder would refuse. Nothing to check
// for WAV output. A bitrate the format does not take, or an output rate it
// cannot carry, raises a message naming it and what is allowed.
void CheckEncoderAccepts(const TranscodePlan& plan, std::int32_t outputRate);
// The same rules for a bitrate as typed and an output type alone, before a
// plan exists: a text that is no integer raises "'%s' is not a valid integer
// value" with the values the format takes at `outputRate` on a second line.
void CheckEncoderAccepts(OutputType outputType, const std::string& bitrateText, std::int32_t outputRate);

// The transcoder's format of an output type; nothing for WAV and FLAC
// output, which the converter writes itself.
std::optional<OutputFormat> EncodedFormat(OutputType outputType);

// The converter's options that would have the encoder take an output it
// refuses: "-s 32000" for a rate it cannot carry (the lowest allowed at or
// above it, else the highest), "-b 160" for a bitrate it does not take at
// the rate (the nearest allowed), or both; empty when it takes it as it is.
std::string OptionsTheEncoderTakes(OutputType outputType, std::int32_t bitrateKbps, std::int32_t outputRate);

// The transcoder's whole argument vector (without the program's own name):
// {"-core(", "-input", wav, "-output", chosenName, ")", encoder arguments...},
// with "-measure" before the ")" when the plan measures the encoded output.
// File names are whole elements, with no quote characters added.
std::vector<std::string> TranscoderArguments(const TranscodePlan& plan, const std::string& chosenName);

// The window's "Error: Use different name!" test: the chosen output name
// names the input file.
bool OutputNamesInput(const std::string& chosenName, const std::string& inputFileName);

// The temporary file the engine would write is the input itself (an input
// named "Brolix.Tmp" in the output folder, or reached through another path).
// Must be refused before anything is written, like OutputNamesInput.
bool TemporaryNamesInput(const TranscodePlan& plan, const std::string& inputFileName);
