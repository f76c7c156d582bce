// Loudness after BS.1770 (libebur128): measured figures against values
// worked out independently, loudness targets met, and the true-peak limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "base/audio_format.h"
#include "conversion.h"
#include "dsp/loudness_meter.h"
#include "dsp/true_peak_limiter.h"
#include "loudness_measure.h"
#include "signal_analysis.h"
#include "wav_fixture.h"

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

std::vector<double> TwoChannels(const std::vector<double>& left, const std::vector<double>& right) {
    std::vector<double> samples;
    for (std::size_t i = 0; i < left.size(); ++i) {
        samples.push_back(left[i]);
        samples.push_back(right[i]);
    }
    return samples;
}

double DecibelsToAmplitude(double decibels) {
    return 32768.0 * std::pow(10.0, decibels / 20.0);
}

LoudnessFigures Measure(const std::string& fileName) {
    SilentHost host;
    LoudnessFigures figures;
    EXPECT_NO_THROW(figures = MeasureLoudness(fileName, {}, host));
    return figures;
}

TEST(Loudness, MeasuresAsBs1770Calibrates) {
    TempFolder folder;
    const std::size_t frames = 10 * 48000;
    const std::vector<double> silence(frames, 0.0);
    // 997 Hz at 0 dBFS in one channel reads -3.01 LUFS, so at -20 dBFS in
    // both it reads -20.0.
    analysis::WriteFloatWave(folder / "one.wav", 48000, 2,
                             TwoChannels(analysis::Sine(997.0, 48000, frames, DecibelsToAmplitude(0.0)), silence));
    const std::vector<double> tone20 = analysis::Sine(997.0, 48000, frames, DecibelsToAmplitude(-20.0));
    analysis::WriteFloatWave(folder / "both.wav", 48000, 2, TwoChannels(tone20, tone20));
    EXPECT_NEAR(Measure(folder / "one.wav").integrated, -3.01, 0.05);
    const LoudnessFigures both = Measure(folder / "both.wav");
    EXPECT_NEAR(both.integrated, -20.0, 0.05);
    EXPECT_NEAR(both.range, 0.0, 0.1);
    EXPECT_NEAR(both.samplePeak, -20.0, 0.01);
    EXPECT_NEAR(both.truePeak, -20.0, 0.1);

    // A tone at a quarter of the sample rate, 45 degrees off the samples:
    // the samples reach 0.707 of its peak, the true peak the peak itself.
    const std::vector<double> quarter =
        analysis::Sine(12000.0, 48000, frames, DecibelsToAmplitude(-6.0), std::numbers::pi / 4);
    analysis::WriteFloatWave(folder / "quarter.wav", 48000, 2, TwoChannels(quarter, quarter));
    const LoudnessFigures interSample = Measure(folder / "quarter.wav");
    EXPECT_NEAR(interSample.samplePeak, -9.01, 0.05);
    EXPECT_NEAR(interSample.truePeak, -6.0, 0.2);

    // Silence, and less than one 400 ms gating block: undefined.
    analysis::WriteFloatWave(folder / "silence.wav", 48000, 2, TwoChannels(silence, silence));
    const LoudnessFigures quiet = Measure(folder / "silence.wav");
    EXPECT_EQ(quiet.integrated, kMinusInfinity);
    EXPECT_EQ(quiet.truePeak, kMinusInfinity);
    EXPECT_EQ(quiet.samplePeak, kMinusInfinity);
    const std::vector<double> blip = analysis::Sine(997.0, 48000, 300 * 48, DecibelsToAmplitude(-10.0));
    analysis::WriteFloatWave(folder / "short.wav", 48000, 2, TwoChannels(blip, blip));
    EXPECT_EQ(Measure(folder / "short.wav").integrated, kMinusInfinity);
}

// The true-peak cases of EBU Tech 3341: stereo tones at 48 kHz whose peaks
// fall between the samples, each to be read within +0.2/-0.4 dB. The tones
// fade in and out over 100 ms: a tone switched on at once truly rings past
// its peak at the switch, and that is read too (a tone at fs/8 switched on
// at 67.5 degrees peaks at -5.3 dBTP in its first samples).
TEST(Loudness, ReadsThePublishedTruePeakCases) {
    struct Case {
        const char* name;
        double frequency;
        double amplitude;  // of full scale
        double phaseDegrees;
        bool fades;
        double truePeak;
    };
    const Case cases[] = {
        {"fs/4 at 0 degrees", 12000.0, 0.5, 0.0, true, -6.0},
        {"fs/4 at 45 degrees", 12000.0, 0.5, 45.0, true, -6.0},
        {"fs/6 at 60 degrees", 8000.0, 0.5, 60.0, true, -6.0},
        {"fs/8 at 67.5 degrees", 6000.0, 0.5, 67.5, true, -6.0},
        {"fs/4 at 45 degrees, 1.41 of full scale", 12000.0, 1.41, 45.0, true, 3.0},
        {"fs/8 at 67.5 degrees, switched on at once", 6000.0, 0.5, 67.5, false, -5.3},
    };
    const std::size_t frames = 2 * 48000;
    const std::size_t fadeFrames = 4800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> tone = analysis::Sine(c.frequency, 48000, frames, 32768.0 * c.amplitude,
                                                  c.phaseDegrees * std::numbers::pi / 180.0);
        for (std::size_t i = 0; c.fades && i < fadeFrames; ++i) {
            const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / fadeFrames);
            tone[i] *= fade;
            tone[frames - 1 - i] *= fade;
        }
        LoudnessMeter meter(2, 48000, {speaker::kFrontLeft, speaker::kFrontRight}, LoudnessMeter::kTruePeak);
        meter.Add(TwoChannels(tone, tone).data(), frames);
        const double truePeak = meter.Figures().truePeak;
        EXPECT_LE(truePeak, c.truePeak + 0.2);
        EXPECT_GE(truePeak, c.truePeak - 0.4);
    }

    // The last frame counts too, though the oversampling holds it back.
    std::vector<double> lastLoud(2 * 4800, 0.0);
    lastLoud[lastLoud.size() - 1] = 16384.0;
    LoudnessMeter meter(2, 48000, {speaker::kFrontLeft, speaker::kFrontRight}, LoudnessMeter::kTruePeak);
    meter.Add(lastLoud.data(), 4800);
    EXPECT_GE(meter.Figures().truePeak, -6.03);
}

// Noise whose level swells and fades, like programme material.
std::vector<double> Programme(std::size_t frames, double level, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> samples;
    double smoothed = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double swell = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / (3.0 * 48000));
        smoothed = 0.7 * smoothed + 0.3 * noise(random);
        samples.push_back(level * swell * smoothed);
        samples.push_back(level * swell * (0.8 * smoothed + 0.2 * noise(random)));
    }
    return samples;
}

struct Target {
    const char* name;
    double loudness;
    ConversionSettings extra;
};

TEST(Loudness, TheWrittenFileMeetsTheTarget) {
    ConversionSettings changed;
    changed.modifySampling = true;
    changed.outputRate = 44100;
    changed.modifyFrame = true;
    changed.inputFps = 25.0;
    changed.outputFps = 23.976;
    changed.compress = true;
    changed.compressDb = 12;
    ConversionSettings quieter;
    quieter.outputFormat = OutputSampleFormat::Int24;
    const Target targets[] = {
        {"EBU R128", -23.0, {}},
        {"streaming, louder than the input", -14.0, {}},
        {"with rate, speed and compression", -16.0, changed},
        {"very quiet, 24-bit", -50.0, quieter},
    };
    TempFolder folder;
    analysis::WriteFloatWave(folder / "in.wav", 48000, 2, Programme(20 * 48000, 3000.0, 1));
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        ConversionSettings settings = target.extra;
        settings.loudnessTarget = target.loudness;
        SilentHost host;
        ConversionResult result;
        ASSERT_NO_THROW(result = ConvertFile(folder / "in.wav", folder / "out.wav", settings, {}, host));
        ASSERT_TRUE(result.loudness.has_value());
        const LoudnessOutcome& outcome = *result.loudness;
        const LoudnessFigures out = Measure(folder / "out.wav");
        EXPECT_NEAR(out.integrated, target.loudness, 0.1);
        EXPECT_LE(out.truePeak, -1.0 + 0.1);
        EXPECT_NEAR(outcome.outputLoudness, target.loudness, 0.1);
        EXPECT_FALSE(outcome.targetMissed);

        // The same length as without the target, and nothing moved.
        ConversionSettings plain = target.extra;
        ConvertFile(folder / "in.wav", folder / "plain.wav", plain, {}, host);
        EXPECT_EQ(analysis::ReadSignal(folder / "out.wav").channel[0].size(),
                  analysis::ReadSignal(folder / "plain.wav").channel[0].size());
    }
}

TEST(Loudness, TheLimiterHoldsTheCeilingBetweenTheSamples) {
    TempFolder folder;
    // Programme noise with short bursts of a quarter-rate tone, 45 degrees
    // off the samples: the gain that reaches -12 LUFS puts their true peaks
    // far above -1 dBTP, while their samples stay 3 dB lower.
    std::vector<double> samples = Programme(12 * 48000, 4000.0, 2);
    const std::vector<double> tone =
        analysis::Sine(12000.0, 48000, 12 * 48000, DecibelsToAmplitude(-4.0), std::numbers::pi / 4);
    for (std::size_t burst = 1; burst < 12; burst += 2) {
        for (std::size_t i = burst * 48000; i < burst * 48000 + 960; ++i) {
            samples[2 * i] = tone[i];
            samples[2 * i + 1] = tone[i];
        }
    }
    analysis::WriteFloatWave(folder / "in.wav", 48000, 2, samples);
    ConversionSettings settings;
    settings.loudnessTarget = -12.0;
    settings.truePeakCeiling = -1.0;
    SilentHost host;
    const ConversionResult result = ConvertFile(folder / "in.wav", folder / "out.wav", settings, {}, host);
    ASSERT_TRUE(result.loudness.has_value());
    const LoudnessOutcome& outcome = *result.loudness;
    EXPECT_TRUE(outcome.limited) << "input " << outcome.inputLoudness << " LUFS, gain " << outcome.gainDb;
    EXPECT_LT(outcome.deepestReductionDb, -3.0);
    const LoudnessFigures out = Measure(folder / "out.wav");
    EXPECT_NEAR(out.integrated, -12.0, 0.1) << "reported " << outcome.outputLoudness;
    EXPECT_LE(out.truePeak, -1.0 + 0.1);
    // No clipping: no run of full-scale samples.
    const analysis::Signal written = analysis::ReadSignal(folder / "out.wav");
    int fullScaleRun = 0;
    int longestRun = 0;
    for (double sample : written.channel[0]) {
        fullScaleRun = std::fabs(sample) >= 32767.0 ? fullScaleRun + 1 : 0;
        longestRun = std::max(longestRun, fullScaleRun);
    }
    EXPECT_LT(longestRun, 2);
}

// The limiter on a clean tone that starts after silence: its gain comes
// down smoothly before the tone and holds it at the ceiling, adding nothing
// above 16 kHz (a clipper would add harmonics all the way up).
TEST(Loudness, TheLimiterAddsNoHighFrequencies) {
    const std::vector<double> tone = analysis::Sine(3000.0, 48000, 3 * 48000, DecibelsToAmplitude(-3.0));
    std::vector<double> input(2 * 4 * 48000, 0.0);
    for (std::size_t i = 0; i < tone.size(); ++i) input[2 * (48000 + i)] = input[2 * (48000 + i) + 1] = tone[i];
    // +6 dB of gain against a ceiling of -1 dBTP: 8 dB of limiting.
    TruePeakLimiter limiter(2, 48000, 2.0, DecibelsToAmplitude(-1.0));
    std::vector<double> output;
    for (std::size_t at = 0; at < input.size(); at += 2 * 4096) {
        const std::size_t frames = std::min<std::size_t>(4096, (input.size() - at) / 2);
        limiter.Process(input.data() + at, frames, output);
    }
    limiter.Finish(output);
    ASSERT_EQ(output.size(), input.size()) << "as many frames as went in";
    std::vector<double> left;
    for (std::size_t i = 0; i < output.size(); i += 2) left.push_back(output[i]);
    EXPECT_NEAR(20.0 * std::log10(analysis::AmplitudeAt(left, 2 * 48000, 32768, 48000, 3000.0) / 32768.0), -1.0, 0.1);
    // The whole stretch from before the tone to its middle, the gain's fall included.
    const double toneLevel = analysis::AmplitudeAt(left, 48000 - 16384, 65536, 48000, 3000.0);
    for (double above : {16000.0, 18000.0, 21000.0, 23000.0}) {
        EXPECT_LT(analysis::AmplitudeAt(left, 48000 - 16384, 65536, 48000, above), toneLevel * 1e-4) << above << " Hz";
    }
}

TEST(Loudness, ReachingTheTargetStopsAtTwelveDecibelsOfLimiting) {
    TempFolder folder;
    // Short full-scale clicks in near silence: -10 LUFS would need the
    // limiter far past 12 dB.
    std::vector<double> samples(2 * 10 * 48000, 0.0);
    std::mt19937 random(5);
    std::normal_distribution<double> hiss(0.0, 30.0);
    for (double& sample : samples) sample = hiss(random);
    for (std::size_t click = 48000; click < samples.size() / 2; click += 48000) samples[2 * click] = 32000.0;
    analysis::WriteFloatWave(folder / "in.wav", 48000, 2, samples);
    ConversionSettings settings;
    settings.loudnessTarget = -10.0;
    SilentHost host;
    const ConversionResult result = ConvertFile(folder / "in.wav", folder / "out.wav", settings, {}, host);
    ASSERT_TRUE(result.loudness.has_value());
    const LoudnessOutcome& outcome = *result.loudness;
    EXPECT_TRUE(outcome.targetMissed);
    EXPECT_GE(outcome.deepestReductionDb, -12.2);
    const LoudnessFigures out = Measure(folder / "out.wav");
    EXPECT_LT(out.integrated, -10.5);
    EXPECT_NEAR(out.integrated, outcome.outputLoudness, 0.1);
    EXPECT_LE(out.truePeak, -1.0 + 0.1);
}

// The input's figures measured on Open stand for the measuring pass: the
// same bytes when they are the true ones; ignored where the chain changes
// the samples (there the pass measures what the chain makes of them).
TEST(Loudness, FiguresMeasuredBeforeStandForTheMeasuringPass) {
    TempFolder folder;
    analysis::WriteFloatWave(folder / "in.wav", 48000, 2, Programme(10 * 48000, 3000.0, 1));
    SilentHost host;
    const LoudnessFigures measured = MeasureLoudness(folder / "in.wav", {}, host);
    ConversionSettings changed;
    changed.modifyFrame = true;
    changed.inputFps = 25.0;
    changed.outputFps = 24.0;
    ConversionSettings compressed;
    compressed.compress = true;
    compressed.compressDb = 10;
    struct Case {
        const char* name;
        ConversionSettings extra;
        double ceiling;
        bool takesKnown;
    };
    const Case cases[] = {
        {"as read", {}, -1.0, true},
        {"limited", {}, -9.0, true},
        {"speed change", changed, -1.0, false},
        {"compressor", compressed, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings settings = c.extra;
        settings.loudnessTarget = -14.0;
        settings.truePeakCeiling = c.ceiling;
        ConvertFile(folder / "in.wav", folder / "measuring.wav", settings, {}, host);
        settings.inputLoudness = MeasuredLoudness{measured.integrated, measured.truePeak};
        ConvertFile(folder / "in.wav", folder / "known.wav", settings, {}, host);
        EXPECT_EQ(fixture::ReadBytes(folder.Path("known.wav")), fixture::ReadBytes(folder.Path("measuring.wav")));
        // Figures off by 6 dB move the output where they are taken.
        settings.inputLoudness = MeasuredLoudness{measured.integrated + 6.0, measured.truePeak + 6.0};
        const ConversionResult result = ConvertFile(folder / "in.wav", folder / "off.wav", settings, {}, host);
        ASSERT_TRUE(result.loudness.has_value());
        EXPECT_EQ(result.loudness->inputLoudness == measured.integrated + 6.0, c.takesKnown);
    }
}

TEST(Loudness, AnUndefinedLoudnessWritesNothing) {
    TempFolder folder;
    analysis::WriteFloatWave(folder / "silence.wav", 48000, 2, std::vector<double>(2 * 48000, 0.0));
    fixture::WriteBytes(folder.Path("out.wav"), {'o', 'l', 'd'});
    ConversionSettings settings;
    settings.loudnessTarget = -23.0;
    SilentHost host;
    try {
        ConvertFile(folder / "silence.wav", folder / "out.wav", settings, {}, host);
        ADD_FAILURE() << "no error";
    } catch (const SondrelError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Its loudness is undefined: the input is silent or shorter than one 400 ms gating block");
        EXPECT_EQ(error.FileName(), folder / "silence.wav");
    }
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
