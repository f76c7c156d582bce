// The peak scan that normalising needs, and the left and right gains.
#pragma once

#include <cstdint>
#include <string>

#include "conversion_settings.h"

// Peaks and normalisation factors of the last scan. A factor whose peak is 0
// keeps its earlier value.
struct PeakLevels {
    std::int32_t peakLeft = 0;
    std::int32_t peakRight = 0;
    std::int32_t peakMax = 0;
    double factorLeft = 0.0;   // 32767 / peakLeft
    double factorRight = 0.0;  // 32767 / peakRight
    double factorMax = 0.0;    // 32767 / peakMax
};

struct Gains {
    double left = 1.0;
    double right = 1.0;
};

// Reads the input's sample data once and updates `peaks`, reporting progress
// after every block. A file that is no audio file leaves `peaks` untouched
// and raises ErrorKind::NotAudio. Raises the file layer's errors, and a
// cancellation when the host asks to stop. The peaks are those of the
// signal as the conversion mixes it (the stereo downmix with the settings'
// levels, or every channel kept).
void ScanPeaks(const std::string& inputFileName, const ConversionSettings& settings, PeakLevels& peaks,
               ConversionHost& host);
// The same with the settings' defaults, as the window has them.
void ScanPeaks(const std::string& inputFileName, PeakLevels& peaks, ConversionHost& host);

// The gains for the volume settings; raises "Floating point overflow" for a
// gain beyond the range of a double.
Gains ChooseGains(const ConversionSettings& settings, const PeakLevels& peaks);
