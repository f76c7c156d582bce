/*
 * Reads an input block by block into one reused buffer, handing each non-empty block to a callback
 * while checking for a stop and reporting progress.
 */
#include "read_to_end.h"

#include <vector>

#include "base/errors.h"

void ReadToEnd(AudioInput& input, ConversionHost& host,
               const std::function<void(const double* samples, std::size_t frames)>& onBlock) {
    std::vector<double> samples(kSampleBlockFrames * static_cast<std::size_t>(input.Format().channels));
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = input.ReadSamples(samples.data(), kSampleBlockFrames);
        if (frames > 0) onBlock(samples.data(), frames);
        host.ReportProgress(input.Progress());
        // A read of zero frames ends the loop even before Finished turns true.
        if (frames == 0) break;
    } while (!input.Finished());
    host.ReportProgress(100);
}
