#include "dsp/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/float_check.h"

DrcCurve StartDrcCurve() {
    DrcCurve curve;
    curve.inputDb = {-80.0, -40.0, 0.0, 0.0, 0.0};
    curve.outputDb = {-80.0, -40.0, 0.0, 0.0, 0.0};
    curve.pointCount = 3;
    return curve;
}

DrcCurve CompressorCurve(int compressDb) {
    DrcCurve curve = StartDrcCurve();
    curve.outputDb[1] = compressDb - 40.0;
    return curve;
}

namespace {

// The level factor is this nine-digit decimal, a little below 2^-15.
constexpr double kLevelFactor = 3.05175781e-5;

double LevelDbOfMagnitude(double magnitude) {
    return 20.0 * std::log10(magnitude * kLevelFactor);
}

// 20 log10 for every magnitude a 16-bit frame can have, computed once with
// the same formula, so the common case costs a table look-up.
struct LevelTable {
    static constexpr std::int64_t kSize = 32769;
    double levels[kSize];
    LevelTable() {
        levels[0] = LevelDbOfMagnitude(1.0);
        for (std::int64_t m = 1; m < kSize; ++m) levels[m] = LevelDbOfMagnitude(static_cast<double>(m));
    }
};

const LevelTable& Levels() {
    static const LevelTable table;
    return table;
}

}  // namespace

double FrameLevelDb(std::int64_t left, std::int64_t right) {
    const std::int64_t magnitude = std::max(std::llabs(left), std::llabs(right));
    if (magnitude < LevelTable::kSize) return Levels().levels[magnitude];
    return LevelDbOfMagnitude(static_cast<double>(magnitude));
}

double CurveLevel(const DrcCurve& curve, double x) {
    const int count = curve.pointCount;
    int i = 0;  // zero-based: the first point whose input level is not below x
    while (i < count && x > curve.inputDb[i]) ++i;
    if (i == 0) return curve.outputDb[0];
    if (i == count) return curve.outputDb[count - 1];
    const double outputRise = curve.outputDb[i] - curve.outputDb[i - 1];
    const double inputRun = curve.inputDb[i] - curve.inputDb[i - 1];
    const double slope = outputRise / inputRun;
    return (x - curve.inputDb[i - 1]) * slope + curve.outputDb[i - 1];
}

CompressedFrame CompressFrame(std::int64_t left, std::int64_t right, const DrcCurve& curve, double& envelopeDb) {
    const double level = FrameLevelDb(left, right);
    // The envelope jumps up at once and sinks slowly.
    if (level > envelopeDb) {
        envelopeDb = level;
    } else {
        envelopeDb = 0.99998 * envelopeDb + 0.00002 * level;
    }
    // Zero samples stay zero whatever the gain, which a finite envelope keeps
    // finite.
    if (left == 0 && right == 0) return {0, 0};
    const double wanted = CurveLevel(curve, envelopeDb);
    const double gain = std::pow(10.0, 0.05 * (wanted - envelopeDb));
    return {RoundToInteger(static_cast<double>(left) * gain), RoundToInteger(static_cast<double>(right) * gain)};
}

void CompressSamples(double* samples, std::size_t frames, int channels, const DrcCurve& curve, double& envelopeDb) {
    const auto width = static_cast<std::size_t>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double* sample = samples + frame * width;
        double magnitude = 1.0;
        for (std::size_t channel = 0; channel < width; ++channel)
            magnitude = std::max(magnitude, std::fabs(sample[channel]));
        const double level = LevelDbOfMagnitude(magnitude);
        if (level > envelopeDb) {
            envelopeDb = level;
        } else {
            envelopeDb = 0.99998 * envelopeDb + 0.00002 * level;
        }
        const double gain = std::pow(10.0, 0.05 * (CurveLevel(curve, envelopeDb) - envelopeDb));
        for (std::size_t channel = 0; channel < width; ++channel) sample[channel] *= gain;
    }
}
