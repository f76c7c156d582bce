// besweet.exe: encodes a 16-bit stereo WAV file to MP2, MP3 or AC3.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "base/errors.h"
#include "io/output_target.h"
#include "transcode.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void ReportError(const std::string& message) {
    std::cerr << "besweet.exe: " << message << std::endl;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A caller that stops reading the progress lines must not end the run
    // half-way: the output is what matters.
    std::signal(SIGPIPE, SIG_IGN);
    // Beyond a file-size limit a write fails with an error, and the
    // temporary output is removed, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        const TranscodeRequest request = ParseArguments(arguments);
        // Standard output as the output: the progress goes to stderr.
        Transcode(request, request.outputFileName == kStandardStreamName ? std::cerr : std::cout);
    } catch (const SondrelError& error) {
        ReportError(error.what());
        if (error.Kind() != ErrorKind::Usage) return kExitFailure;
        std::cerr << UsageText();
        return kExitUsage;
    } catch (const std::exception& error) {
        ReportError(error.what());
        return kExitFailure;
    }
    return 0;
}
