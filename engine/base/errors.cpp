/*
 * Builds the message texts that errors.h declares, plus the Cancelled error. Each function joins
 * its arguments into one fixed sentence and returns it. The kind and the file name of the error
 * that carries a text are chosen by its caller, except for Cancelled, which sets its own kind.
 */
#include "base/errors.h"

#include <string.h>

// It carries no file name, and the converter's main reports it as "Cancelled by" and the signal's
// name rather than with this text.
SondrelError SondrelError::Cancelled() {
    return SondrelError(ErrorKind::Cancelled, messages::kCancelled);
}

namespace messages {

// The number is shown as it is: IoError(5) gives "I/O error 5".
std::string IoError(int systemError) {
    return "I/O error " + std::to_string(systemError);
}

std::string NotValidInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value";
}

std::string NotValidFloat(const std::string& text) {
    return "'" + text + "' is not a valid floating point value";
}

std::string NotAudio(const std::string& fileName, const std::string& readableFormats) {
    return "'" + fileName + "' is not an audio file Sondrel can read (it reads " + readableFormats + ")";
}

std::string NotClassicWave(const std::string& format) {
    return "Unsupported WAV format: " + format + " (16-bit stereo PCM is needed)";
}

std::string UndecodedWave(int channels, int bitsPerSample, int encoding) {
    return "Unsupported WAV format: " + std::to_string(channels) + " channels of " + std::to_string(bitsPerSample) +
           "-bit format " + std::to_string(encoding);
}

// AbsurdChannels(300, 64) gives "Unsupported audio file: it states 300 channels (1 to 64 can be
// read)".
std::string AbsurdChannels(int channels, int mostChannels) {
    return "Unsupported audio file: it states " + std::to_string(channels) + " channels (1 to " +
           std::to_string(mostChannels) + " can be read)";
}

// The times come already formatted by the caller, and only the frame count is formatted here.
std::string StreamBreaksOff(const std::string& container, const std::string& readTime, const std::string& totalTime,
                            std::uint64_t framesRead) {
    return "The " + container + " stream breaks off after " + readTime + " of " + totalTime + " (frame " +
           std::to_string(framesRead) + "): the file is damaged or incomplete";
}

std::string FlacRefused(const std::string& reason) {
    return "The FLAC encoder refused it: " + reason;
}

// BitratesTaken("MP3", 22050, "32, 64") gives "MP3 at 22050 Hz takes 32, 64 kbps".
std::string BitratesTaken(const std::string& formatName, int sampleRate, const std::string& bitrates) {
    return formatName + " at " + std::to_string(sampleRate) + " Hz takes " + bitrates + " kbps";
}

std::string ProgramFolderUnknown(const std::string& reason) {
    return "The program's own folder is unknown: " + reason;
}

std::string TemporaryIsInput(const std::string& temporaryName) {
    return "the temporary file '" + temporaryName + "' must not be the input";
}

std::string TooManyConversions(const std::string& folder) {
    return "Too many conversions write into " + folder + " at once";
}

namespace {

// This tail is shared by both AC3 refusals, and its leading colon lets it follow either problem
// text.
constexpr const char* kKeepChannelsAdvice =
    ": leave out --keep-channels to encode the stereo downmix, or write a WAV file to keep every channel";

}  // namespace

std::string Ac3TooManyChannels(const std::string& inputName, int channels, int mostChannels) {
    // Ac3TooManyChannels("in.wav", 8, 6) gives "AC3 carries at most 5.1 (6 channels), and 'in.wav'
    // has 8: leave out --keep-channels…".
    return "AC3 carries at most 5.1 (" + std::to_string(mostChannels) + " channels), and '" + inputName + "' has " +
           std::to_string(channels) + kKeepChannelsAdvice;
}

std::string Ac3CannotCarry(const std::string& inputName, const std::string& problem) {
    return "'" + inputName + "': " + problem + kKeepChannelsAdvice;
}

std::string TranscoderNotStarted(const std::string& detail) {
    return "The transcoder could not be started: " + detail;
}

namespace {

std::string WithLastLine(const std::string& lastLine) {
    // An empty line adds nothing, so the message ends at its closing parenthesis instead of a
    // dangling colon.
    return lastLine.empty() ? std::string{} : ": " + lastLine;
}

}  // namespace

std::string TranscoderCrashed(int signalNumber, const std::string& lastLine) {
    const char* name = strsignal(signalNumber);
    // When strsignal gives null, only the number appears: "The transcoder crashed (signal N)".
    return "The transcoder crashed (signal " + std::to_string(signalNumber) +
           (name != nullptr ? std::string(", ") + name : std::string{}) + ")" + WithLastLine(lastLine);
}

std::string TranscoderFailed(int exitCode, const std::string& lastLine) {
    // TranscoderFailed(1, "") gives "The transcoder failed (exit status 1)".
    return "The transcoder failed (exit status " + std::to_string(exitCode) + ")" + WithLastLine(lastLine);
}

std::string TranscoderWroteNothing(const std::string& outputName) {
    return "The transcoder wrote nothing to " + outputName;
}

std::string TranscoderReportedNoLoudness(const std::string& outputName) {
    return "The transcoder did not report the loudness of " + outputName;
}

}  // namespace messages
