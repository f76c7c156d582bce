#include "peak_scan.h"

#include <cstdlib>
#include <vector>

#include "block_reader.h"
#include "float_check.h"
#include "number_text.h"
#include "wave_header.h"

InputKind ScanPeaks(const std::string& inputFileName, PeakLevels& peaks, ConversionHost& host) {
    std::optional<WaveInput> input = OpenWaveInput(inputFileName);
    if (!input) return InputKind::NotWave;

    peaks.peakLeft = 0;
    peaks.peakRight = 0;
    std::vector<StereoFrame> block(kBlockFrames);
    BlockReader reader(input->header.dataSize);
    do {
        const std::size_t frames = reader.ReadBlock(input->file, block.data());
        std::int32_t peakLeft = peaks.peakLeft;
        std::int32_t peakRight = peaks.peakRight;
        for (std::size_t i = 0; i < frames; ++i) {
            peakLeft = std::max(peakLeft, std::abs(static_cast<std::int32_t>(block[i].left)));
            peakRight = std::max(peakRight, std::abs(static_cast<std::int32_t>(block[i].right)));
        }
        peaks.peakLeft = peakLeft;
        peaks.peakRight = peakRight;
        host.ReportProgress(reader.Progress());
    } while (!reader.Finished());
    input->file.Close();

    peaks.peakMax = peaks.peakRight > peaks.peakLeft ? peaks.peakRight : peaks.peakLeft;
    // A silent channel keeps the factor of an earlier scan: its samples are
    // all 0, so whatever gain it gets changes nothing.
    if (peaks.peakLeft > 0) peaks.factorLeft = 32767.0 / peaks.peakLeft;
    if (peaks.peakRight > 0) peaks.factorRight = 32767.0 / peaks.peakRight;
    if (peaks.peakMax > 0) peaks.factorMax = 32767.0 / peaks.peakMax;
    return InputKind::Wave;
}

Gains ChooseGains(const ConversionSettings& settings, const PeakLevels& peaks) {
    if (!settings.modifyVolume) return {1.0, 1.0};
    const double percentLeft = ParseRealText(settings.percentLR);
    const double percentRight = settings.lockLR ? percentLeft : ParseRealText(settings.percentR);
    double factorLeft = 1.0;
    double factorRight = 1.0;
    if (settings.normalise) {
        factorLeft = settings.lockLR ? peaks.factorMax : peaks.factorLeft;
        factorRight = settings.lockLR ? peaks.factorMax : peaks.factorRight;
    }
    // The percentage is multiplied by the factor first, then divided by 100.
    return {CheckedResult(percentLeft * factorLeft) / 100.0,
            CheckedResult(percentRight * factorRight) / 100.0};
}
