// The dynamic range compressor: a level detector, an envelope and a
// three-point curve that raise quiet passages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct DrcCurve {
    std::array<double, 5> inputDb{};
    std::array<double, 5> outputDb{};
    std::int32_t pointCount = 0;
};

// (-80, -80), (-40, -40), (0, 0): the curve the window starts with.
DrcCurve StartDrcCurve();

// The curve of a compression by `compressDb` dB (0 to 20): the start curve
// with its middle point raised to (-40, compressDb - 40).
DrcCurve CompressorCurve(int compressDb);

// The envelope a run starts from, so the first frame sets it to its level.
inline constexpr double kEnvelopeStartDb = -200.0;

// Level of the louder channel in dB relative to 32768; silence counts as 1.
double FrameLevelDb(std::int64_t left, std::int64_t right);

// The curve's output level for level x, linear between points, flat outside.
double CurveLevel(const DrcCurve& curve, double x);

// Samples here may lie beyond 16 bits: they are clipped afterwards.
struct CompressedFrame {
    std::int64_t left;
    std::int64_t right;
};

// Follows the envelope with this frame and rescales both samples alike.
CompressedFrame CompressFrame(std::int64_t left, std::int64_t right, const DrcCurve& curve, double& envelopeDb);

// The same compressor on floating-point frames of any number of channels
// (16-bit scale): the level of the loudest channel (below 1 counting as 1,
// as silence does), the same envelope and curve, one gain for all
// channels; the samples are scaled, not rounded.
void CompressSamples(double* samples, std::size_t frames, int channels, const DrcCurve& curve, double& envelopeDb);
