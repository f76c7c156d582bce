// One Save, from the chosen name to the written file: the plan, the checks,
// the peak scan, the conversion into the output or into the transcoder's
// temporary file, the hand-over to besweet.exe and the rename. The window's
// Save command and the converter's single conversion both run it, so that
// the two do the same things in the same order; each shows what happens in
// its own way, through its SaveHost.
#pragma once

#include <optional>
#include <string>

#include "child_process.h"
#include "conversion.h"
#include "encoder_rules.h"
#include "peak_scan.h"
#include "settings_texts.h"
#include "transcode_plan.h"

// What a front end asks to be saved.
struct SaveRequest {
    std::string inputFileName;
    std::string outputName;   // the chosen name
    std::string bitrateText;  // as typed; read as a whole number for every output type
    SettingsTexts settings;
    // Where besweet.exe is; empty: the program's own folder.
    std::string transcoderFolder;
    // The output type when the name cannot tell it ("-", standard output);
    // nothing: the name's extension decides.
    std::optional<OutputType> outputType;
    // The converter's fuller messages: a bitrate text that is no number
    // also gets, on a second line, the bitrates the encoder takes at the
    // output rate, when the input tells that rate; a rate or a bitrate the
    // encoder refuses gets the options that would do ("Try -s 32000").
    bool namesAllowedBitrates = false;
};

// The stages of a Save, in their order; a Save leaves out those it does not
// need.
enum class SaveStage {
    Checking,          // the settings and names are checked
    Reading,           // the peak scan, when normalising
    Writing,           // the conversion into a WAV output
    WritingTemporary,  // into the transcoder's WAV file (also entered when the input passes through)
    Transcoding,       // besweet.exe encodes
    Encoding,          // a measured encode (a loudness target): besweet.exe encodes, then
                       // decodes what it wrote and measures it; or the FLAC encode
};

// The target and the ceiling of the encode that follows a measured encode
// which came out off the target.
struct LoudnessRetry {
    double target = 0.0;     // LUFS
    double ceilingDb = 0.0;  // dBTP
};

// What a front end shows while a Save runs, and its wait for besweet.exe.
// The engine's own callbacks (progress, repaint, stop requests) come with
// ConversionHost.
class SaveHost : public ConversionHost {
public:
    virtual void BeginStage(SaveStage stage) = 0;
    // Before a conversion: the step's floor changed a setting when `ratio`
    // holds a corrected text.
    virtual void ShowCorrection(const StepRatio& ratio) = 0;
    // A conversion has ended.
    virtual void ShowConversion(const ConversionResult&) {}
    // Where besweet.exe's progress and errors go in this stage.
    virtual ChildStartOptions TranscoderOptions(SaveStage stage) = 0;
    // Waits until the started besweet.exe has ended, showing its progress;
    // on a stop request stops it (Terminate) and raises a cancellation.
    virtual void WaitForTranscoder(ChildProcess& process, SaveStage stage) = 0;
    // besweet.exe has ended; `failed` when the Save fails for it.
    virtual void TranscoderEnded(const ChildProcess&, bool /*failed*/) {}
    // A measured encode decoded to `decoded`; `retry` holds the target of the
    // encode that follows when it came out off the target.
    virtual void ShowDecodedLoudness(OutputType, const DecodedLoudness& /*decoded*/,
                                     const std::optional<LoudnessRetry>& /*retry*/) {}
    // The last encode still decodes off the target or above the ceiling.
    virtual void WarnDecodedLoudness(const DecodedLoudness& /*decoded*/, double /*target*/, double /*ceilingDb*/) {}
};

// Saves `request.inputFileName` under `request.outputName`. A regular file
// (or a new name) is replaced once complete, through a symlink its final
// target; a device, a named pipe, a socket and "-" (standard output) are
// written in place. `peaks` are
// those of the last scan: a normalised Save scans again, and a silent
// channel keeps its earlier factor. Every check that needs no conversion
// comes before anything is written; an older file of the output's name
// survives any failure, and no temporary file is left behind. Raises
// SondrelError: ErrorKind::SameFile for a name that is the input,
// NotAudio, TranscoderNotStarted, TranscoderFailed, Cancelled on a stop
// request, and Failure for the rest.
void Save(const SaveRequest& request, PeakLevels& peaks, SaveHost& host);
