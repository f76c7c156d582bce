// The one error type of the program, the kinds of failure it tells apart,
// and the message texts of the file layer, the number texts, the readers
// and writers, the conversion and the Save. A failure inside one of the
// audio libraries is worded beside the small file of ours that wraps it,
// what an encoder takes beside the encoders' rules (encoder_rules.h); the
// converter's usage texts stand with its command line, the transcoder's own
// with its arguments and encoders.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

// What went wrong, as far as a front end treats it differently: the
// converter maps the kind to its exit status, the window to its status line
// or its error box.
enum class ErrorKind {
    Failure,               // the work failed; the message says why
    Usage,                 // a command line the program does not take
    NotAudio,              // the input is no audio file the program reads
    SameFile,              // the output, or the temporary file, would be the input itself
    TranscoderNotStarted,  // besweet.exe could not be started
    TranscoderFailed,      // besweet.exe failed, crashed or wrote nothing
    Cancelled,             // a stop request (Escape, a stop signal) ended the work
};

// A failure that ends the command in progress. The message is shown to the
// user as it stands (the window adds the closing full stop where needed).
// Failures of the file layer also name the file they concern, so that a
// caller juggling several files can say which one failed; the message itself
// stays the plain text ("File not found").
class SondrelError : public std::runtime_error {
public:
    explicit SondrelError(const std::string& message, std::string fileName = {})
        : SondrelError(ErrorKind::Failure, message, std::move(fileName)) {}
    SondrelError(ErrorKind kind, const std::string& message, std::string fileName = {})
        : std::runtime_error(message), kind_(kind), fileName_(std::move(fileName)) {}

    // The user asked to stop: the work in progress ends and leaves nothing
    // half-written behind.
    static SondrelError Cancelled();
    // A mistake in a command line.
    static SondrelError Usage(const std::string& message) { return SondrelError(ErrorKind::Usage, message); }

    ErrorKind Kind() const { return kind_; }
    // The file the failure concerns; empty when it concerns none.
    const std::string& FileName() const { return fileName_; }

private:
    ErrorKind kind_;
    std::string fileName_;
};

namespace messages {
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kInvalidFilename = "Invalid filename";
inline constexpr const char* kTooManyOpenFiles = "Too many open files";
inline constexpr const char* kFileAccessDenied = "File access denied";
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* kDiskFull = "Disk full";
// A pipe or socket output whose reader has gone (EPIPE); the file's name
// comes with the error.
inline constexpr const char* kBrokenPipe = "Broken pipe: nothing reads this output any more";
// A named pipe, a device or a socket given as an input: reading it could
// wait for ever or never end.
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kOverflow = "Floating point overflow";
inline constexpr const char* kCancelled = "Cancelled";

// What the readers and the writer refuse or meet.
inline constexpr const char* kFormatChunkTooShort = "Unsupported WAV file: its format chunk is too short";
inline constexpr const char* kNoFormatChunk = "Unsupported WAV file: no format chunk before the data";
// "Unsupported WAV format: %s (16-bit stereo PCM is needed)", `format` as
// "stereo 24-bit PCM" describes it.
std::string NotClassicWave(const std::string& format);
// "Unsupported WAV format: %d channels of %d-bit format %d"
std::string UndecodedWave(int channels, int bitsPerSample, int encoding);
// "Unsupported audio file: it states %d channels (1 to %d can be read)"
std::string AbsurdChannels(int channels, int mostChannels);
// "The FLAC stream breaks off after 0.5 s of 1.0 s (frame 22050): the file
// is damaged or incomplete"
std::string StreamBreaksOff(const std::string& container, const std::string& readTime, const std::string& totalTime,
                            std::uint64_t framesRead);
// FLAC output.
inline constexpr const char* kFlacTakesIntegers = "FLAC output takes 16 or 24-bit samples, not 32-bit float";
// "The FLAC encoder refused it: %s", with libsndfile's reason.
std::string FlacRefused(const std::string& reason);
inline constexpr const char* kOutputTooLarge = "The output became larger than its header could state (more than 4 GiB)";

inline constexpr const char* kLoudnessUndefined =
    "Its loudness is undefined: the input is silent or shorter than one 400 ms gating block";

// "'%s' is not an audio file Sondrel can read (it reads %s)", with the
// formats the program reads in place of the second %s.
std::string NotAudio(const std::string& fileName, const std::string& readableFormats);

// "%s at %d Hz takes %s kbps": the bitrates an encoder takes, for a
// bitrate text that is no number.
std::string BitratesTaken(const std::string& formatName, int sampleRate, const std::string& bitrates);
// "The program's own folder is unknown: %s"
std::string ProgramFolderUnknown(const std::string& reason);

// The Save's refusals of a name.
inline constexpr const char* kOutputIsInput = "the output must not be the input";
// "the temporary file '%s' must not be the input"
std::string TemporaryIsInput(const std::string& temporaryName);
// "Too many conversions write into %s at once"
std::string TooManyConversions(const std::string& folder);

// Channels kept (--keep-channels) that AC3 cannot carry: more than
// `mostChannels`, or a layout it has not (`problem` names it).
std::string Ac3TooManyChannels(const std::string& inputName, int channels, int mostChannels);
std::string Ac3CannotCarry(const std::string& inputName, const std::string& problem);

// How besweet.exe failed; `lastLine` is the line of its stderr that says
// why (empty when there is none), `detail` the path and the reason it did
// not start.
std::string TranscoderNotStarted(const std::string& detail);
inline constexpr const char* kTranscoderRunning = "The transcoder has not ended";
std::string TranscoderCrashed(int signalNumber, const std::string& lastLine);
std::string TranscoderFailed(int exitCode, const std::string& lastLine);
std::string TranscoderWroteNothing(const std::string& outputName);
std::string TranscoderReportedNoLoudness(const std::string& outputName);

// "I/O error %d"
std::string IoError(int systemError);
// "'%s' is not a valid integer value"
std::string NotValidInteger(const std::string& text);
// "'%s' is not a valid floating point value"
std::string NotValidFloat(const std::string& text);
}  // namespace messages
