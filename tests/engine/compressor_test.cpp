// The compressor's level detector, curve and envelope.
#include "dsp/compressor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Shorthand for CompressorCurve, used where a test needs a curve only as an input.
DrcCurve CurveAt(int compressDb) {
    return CompressorCurve(compressDb);
}

TEST(StartDrcCurve, IsTheIdentityFromMinus80To0) {
    const DrcCurve curve = StartDrcCurve();
    EXPECT_EQ(curve.pointCount, 3);
    // The arrays have room for five points. Only the first pointCount are in use, and the rest are
    // zero here.
    EXPECT_EQ(curve.inputDb, (std::array<double, 5>{-80, -40, 0, 0, 0}));
    EXPECT_EQ(curve.outputDb, (std::array<double, 5>{-80, -40, 0, 0, 0}));
}

TEST(CompressorCurve, SetsTheMiddlePointFromTheCompression) {
    for (int compressDb : {0, 13, 20}) {
        SCOPED_TRACE(compressDb);
        const DrcCurve curve = CompressorCurve(compressDb);
        EXPECT_EQ(curve.pointCount, 3);
        EXPECT_EQ(curve.inputDb[1], -40.0);
        // The middle point keeps input -40 and lifts its output by the compression: 13 gives (-40,
        // -27), 20 gives (-40, -20), and 0 leaves the identity.
        EXPECT_EQ(curve.outputDb[1], compressDb - 40.0);
        EXPECT_EQ(curve.outputDb[0], -80.0);
        EXPECT_EQ(curve.outputDb[2], 0.0);
    }
}

TEST(FrameLevelDb, LevelOfTheLouderChannelAgainst32768) {
    struct Case {
        std::int32_t left, right;
        double expected, tolerance;
    };
    // The level is 20·log10 of the larger absolute sample times 3.05175781e-5, with 0 counted as
    // 1. Silence and a lone ±1 therefore share -90.309 dB, and 90000 reaches about 8.78 dB.
    const Case cases[] = {
        {0, 0, -90.309, 1e-3},         // silence counts as magnitude 1
        {32768, 0, -7.1e-9, 0.05e-9},  // the factor is a little below 2^-15
        {-16384, 100, -6.0206, 1e-4}, {100, -16384, -6.0206, 1e-4}, {1, 0, -90.309, 1e-3},
        {0, -1, -90.309, 1e-3},       {90000, 3, 8.77585, 1e-5},  // beyond 16 bits after the gains
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
        const double level = FrameLevelDb(c.left, c.right);
        EXPECT_NEAR(level, c.expected, c.tolerance);
        const double m = std::max(std::abs(c.left), std::abs(c.right));
        // Exact equality pins the formula itself, including its constant and order of operations,
        // beyond the tolerances above.
        EXPECT_EQ(level, 20.0 * std::log10((m == 0 ? 1.0 : m) * 3.05175781e-5));
    }
    // Sign and channel order do not matter, only the larger magnitude.
    EXPECT_EQ(FrameLevelDb(-5, 3), FrameLevelDb(5, -3));
    EXPECT_EQ(FrameLevelDb(-5, 3), FrameLevelDb(3, 5));
}

TEST(CurveLevel, InterpolatesBetweenPointsAndHoldsOutside) {
    const DrcCurve curve20 = CurveAt(20);  // (-80, -80), (-40, -20), (0, 0)
    const DrcCurve curve0 = CurveAt(0);
    struct Case {
        const char* name;
        const DrcCurve& curve;
        double x, expected;
    };
    // Between points the output is linear. -60 lies halfway from -80 to -40, so it maps halfway
    // from -80 to -20, giving -50. -70 lies a quarter of the way, giving -65. Below the first
    // point or above the last, the end value holds.
    const Case cases[] = {
        {"20 dB at -60", curve20, -60, -50},
        {"20 dB at -40", curve20, -40, -20},
        {"20 dB at -20", curve20, -20, -10},
        {"20 dB at -80", curve20, -80, -80},
        {"20 dB below the first point", curve20, -90.309, -80},
        {"20 dB far below", curve20, -200, -80},
        {"20 dB at 0", curve20, 0, 0},
        {"20 dB above the last point", curve20, 8.5, 0},
        {"20 dB at -70", curve20, -70, -65},
        {"0 dB is the identity at -33.5", curve0, -33.5, -33.5},
        {"0 dB at -79", curve0, -79, -79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CurveLevel(c.curve, c.x), c.expected);
    }
}

// Only the first pointCount entries are read. With two points, 20 lies above the last point in use
// and holds -10 rather than moving toward (50, 99). -35 lies halfway from -60 to -10, so it maps
// halfway from -30 to -10, giving -20. A single point holds its output everywhere.
TEST(CurveLevel, ConsultsOnlyThePointsInUse) {
    DrcCurve two;
    two.pointCount = 2;
    two.inputDb = {-60, -10, 50, 0, 0};
    two.outputDb = {-30, -10, 99, 0, 0};
    EXPECT_EQ(CurveLevel(two, 20), -10) << "point 3 is not in use";
    EXPECT_EQ(CurveLevel(two, -35), -20);
    DrcCurve one;
    one.pointCount = 1;
    one.inputDb = {-50, 0, 0, 0, 0};
    one.outputDb = {-7, 3, 3, 3, 3};
    EXPECT_EQ(CurveLevel(one, -90), -7);
    EXPECT_EQ(CurveLevel(one, 10), -7);
}

TEST(CompressFrame, GainsOfTheCurveAtTheEnvelope) {
    const DrcCurve curve20 = CurveAt(20);
    struct Case {
        const char* name;
        int compressDb;
        std::int32_t left, right;
    };
    const Case cases[] = {
        {"quiet frame at 20 dB", 20, 300, -120},   {"mid frame at 20 dB", 20, -3000, 2500},
        {"loud frame at 20 dB", 20, 20000, 20000}, {"beyond 16 bits at 20 dB", 20, 90000, -45000},
        {"quiet frame at 10 dB", 10, 40, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrcCurve curve = CurveAt(c.compressDb);
        double envelope = kEnvelopeStartDb;
        // The envelope is passed by reference and updated by each call, so every case starts it
        // afresh from kEnvelopeStartDb.
        const CompressedFrame out = CompressFrame(c.left, c.right, curve, envelope);
        const double level = FrameLevelDb(c.left, c.right);
        EXPECT_EQ(envelope, level) << "the first frame sets the envelope to its level";
        // The gain is the curve's output minus its input in dB, turned into a factor. Each sample
        // is then rounded half to even by nearbyint.
        const double gain = std::pow(10.0, 0.05 * (CurveLevel(curve, level) - level));
        EXPECT_EQ(out.left, std::nearbyint(c.left * gain));
        EXPECT_EQ(out.right, std::nearbyint(c.right * gain));
    }
    // Envelope -60 gives -50: 10 dB more, a gain of about 3.1623; -40 gives
    // -20, a gain of 10; -20 gives -10, about 3.1623. Frames of 33, 328 and
    // 3277 lie within 0.1 dB of those levels.
    struct Level {
        std::int32_t magnitude;
        double gain, tolerance;
    };
    // Magnitudes 33, 328 and 3277 come to about -59.94, -39.97 and -20.00 dB.
    for (const Level& l : {Level{33, 3.1623, 0.05}, Level{328, 10.0, 0.01}, Level{3277, 3.1623, 0.001}}) {
        SCOPED_TRACE(l.magnitude);
        double envelope = kEnvelopeStartDb;
        const CompressedFrame out = CompressFrame(l.magnitude, -l.magnitude, curve20, envelope);
        EXPECT_NEAR(out.left / double(l.magnitude), l.gain, l.tolerance);
        // Both channels take the same gain, and rounding to nearest is symmetric about zero, so
        // the right sample mirrors the left.
        EXPECT_EQ(out.right, -out.left);
    }
}

TEST(CompressFrame, BelowTheCurvesFirstPointAtZeroDb) {
    const DrcCurve curve = CurveAt(0);
    double envelope = kEnvelopeStartDb;
    // (1, 0) lies at -90.309 dB, below the first point, so the curve asks for -80. That is a rise
    // of 10.309 dB, a factor of 3.2768, which rounds to 3.
    const CompressedFrame out = CompressFrame(1, 0, curve, envelope);
    EXPECT_NEAR(envelope, -90.309, 1e-3);
    EXPECT_EQ(out.left, 3);  // 1 * 3.2768
    EXPECT_EQ(out.right, 0);
    // Above 0 dB the curve holds 0: the envelope level is brought down to 0 dB.
    envelope = kEnvelopeStartDb;
    // 65536 lies about 6.02 dB above full scale and the curve asks for 0 dB. The factor is about
    // 0.5, giving exactly 32768, so no clipping happens inside the compressor.
    const CompressedFrame loud = CompressFrame(65536, -65536, curve, envelope);
    EXPECT_EQ(loud.left, 32768);
    EXPECT_EQ(loud.right, -32768);
}

TEST(CompressFrame, EnvelopeJumpsUpAndSinksSlowly) {
    const DrcCurve curve = CurveAt(20);
    // Starting far below any frame level makes the first frame lift the envelope straight to its
    // own level, about 0 dB for 32768.
    double envelope = -200.0;
    CompressFrame(32768, 0, curve, envelope);
    EXPECT_NEAR(envelope, 0.0, 1e-8);
    const double silence = FrameLevelDb(0, 0);
    // Each silent frame moves the envelope 0.00002 of the way toward -90.309, so after n frames it
    // is about -90.309 + 90.309·0.99998^n. That is halfway, -45.15, at n = 34657, and -57.09 at n
    // = 50000.
    for (int i = 1; i <= 50000; ++i) {
        const CompressedFrame out = CompressFrame(0, 0, curve, envelope);
        EXPECT_EQ(out.left, 0);
        if (i == 1) {
            EXPECT_EQ(envelope, 0.99998 * FrameLevelDb(32768, 0) + 0.00002 * silence);
        }
        if (i == 34657) {
            EXPECT_NEAR(envelope, -45.15, 0.01);
        }
        if (out.left != 0 || out.right != 0) break;
    }
    EXPECT_NEAR(envelope, -57.09, 0.01);
    // A louder frame lifts it at once.
    CompressFrame(16384, 0, curve, envelope);
    EXPECT_EQ(envelope, FrameLevelDb(16384, 0));
}

}  // namespace
