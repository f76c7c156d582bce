#include "float_conversion.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "dsp/band_limited_resampler.h"
#include "dsp/channel_mix.h"
#include "dsp/compressor.h"
#include "dsp/loudness_meter.h"
#include "dsp/speed_change.h"
#include "dsp/time_stretcher.h"
#include "dsp/true_peak_limiter.h"
#include "io/wave_writer.h"
#include "read_ahead.h"

namespace {

// A loudness target needs no more than this of the limiter.
constexpr double kMostLimiting = 12.0;
// Closer than this to the target after limiting needs no further pass.
constexpr double kLoudnessTolerance = 0.05;
// The writing passes a limited output may take to reach its target.
constexpr int kMostWritingPasses = 4;

enum class SpeedMethod { None, Linear, BandLimited, KeepPitch };

// What every pass over the input does, worked out once.
struct ChainPlan {
    ChannelMix mix;
    std::vector<std::uint32_t> outputSpeakers;
    SpeedMethod speed = SpeedMethod::None;
    double step = 1.0;
    double rateStep = 1.0;   // the sample-rate part of the step
    double timeRatio = 1.0;  // output duration / input duration of the frame-rate part
    std::int32_t inputRate = 0;
    std::uint64_t expectedInputFrames = 0;
    bool inputFramesExact = false;
    Gains gains;
    bool compressing = false;

    int OutputChannels() const { return mix.outputs; }
};

ChainPlan MakePlan(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio,
                   const Gains& gains) {
    ChainPlan plan;
    plan.mix = ConversionMix(format.speakers, settings.keepChannels, settings.centreDb, settings.surroundDb);
    plan.outputSpeakers =
        plan.mix.outputs == 2 ? std::vector<std::uint32_t>{speaker::kFrontLeft, speaker::kFrontRight} : format.speakers;
    plan.step = ratio.step;
    plan.inputRate = format.sampleRate;
    plan.expectedInputFrames = format.frames;
    plan.inputFramesExact = format.framesExact;
    plan.rateStep = ratio.sampleRate >= 1 && format.sampleRate >= 1
                        ? static_cast<double>(format.sampleRate) / ratio.sampleRate
                        : 1.0;
    plan.timeRatio = plan.rateStep / ratio.step;
    plan.gains = gains;
    plan.compressing = settings.compress && (settings.modifyVolume || settings.loudnessTarget.has_value());
    if (settings.keepPitch && settings.modifyFrame && plan.timeRatio != 1.0 && format.sampleRate >= 1) {
        plan.speed = SpeedMethod::KeepPitch;
    } else if (ratio.step == 1.0) {
        plan.speed = SpeedMethod::None;
    } else if (settings.highQuality || (settings.keepPitch && settings.modifyFrame)) {
        plan.speed = SpeedMethod::BandLimited;
    } else {
        plan.speed = SpeedMethod::Linear;
    }
    return plan;
}

std::unique_ptr<SpeedChange> MakeSpeedChange(const ChainPlan& plan) {
    switch (plan.speed) {
    case SpeedMethod::None: return nullptr;
    case SpeedMethod::Linear: return MakeLinearResampler(plan.step, plan.OutputChannels());
    case SpeedMethod::BandLimited: return MakeBandLimitedResampler(plan.step, plan.OutputChannels());
    case SpeedMethod::KeepPitch:
        return MakePitchKeepingSpeedChange(plan.timeRatio, plan.rateStep, plan.step, plan.OutputChannels(),
                                           plan.inputRate, plan.expectedInputFrames);
    }
    return nullptr;
}

// Where one pass's progress lies within the whole conversion, in per cent.
struct ProgressSpan {
    int from = 0;
    int to = 100;
    int At(int percent) const { return from + (to - from) * percent / 100; }
};

void ApplyGains(const Gains& gains, int channels, double* samples, std::size_t frames) {
    if (channels == 2) {
        if (gains.left == 1.0 && gains.right == 1.0) return;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            samples[2 * frame] *= gains.left;
            samples[2 * frame + 1] *= gains.right;
        }
        return;
    }
    // Kept channels take one gain alike.
    if (gains.left == 1.0) return;
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) samples[i] *= gains.left;
}

// One pass over the input: read, mix, change speed and rate, apply the gains
// and the compressor; every processed block goes to sink(samples, frames).
template <typename Sink>
void RunPass(AudioInput& input, const ChainPlan& plan, const DrcCurve& curve, ConversionHost& host, ProgressSpan span,
             Sink&& sink) {
    const int channels = plan.OutputChannels();
    const auto width = static_cast<std::size_t>(channels);
    std::vector<double> changed;
    std::unique_ptr<SpeedChange> speed = MakeSpeedChange(plan);
    double envelopeDb = kEnvelopeStartDb;

    const auto finishBlock = [&](double* samples, std::size_t frames) {
        ApplyGains(plan.gains, channels, samples, frames);
        if (plan.compressing) CompressSamples(samples, frames, channels, curve, envelopeDb);
        sink(samples, frames);
    };
    // Reading, decoding and mixing run a few blocks ahead on a thread of
    // their own.
    ReadAhead blocks(input, plan.mix, kSampleBlockFrames);
    for (;;) {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        MixedBlock& block = blocks.Next();
        if (speed) {
            changed.clear();
            speed->Process(block.samples.data(), block.frames, changed);
            finishBlock(changed.data(), changed.size() / width);
        } else {
            finishBlock(block.samples.data(), block.frames);
        }
        host.ReportProgress(span.At(block.progress));
        if (block.last) break;
    }
    if (speed) {
        changed.clear();
        speed->Finish(changed);
        finishBlock(changed.data(), changed.size() / width);
    }
    host.ReportProgress(span.to);
}

double DecibelsToFactor(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

// What every pass of one conversion shares.
struct FloatRun {
    const std::string& inputFileName;
    const InputOptions& inputOptions;
    ChainPlan plan;
    DrcCurve curve;
    OutputLayout layout;
    bool dither = false;
    ConversionHost& host;
    const OutputOpener& openOutput;
};

// The loudness gain of one writing pass, with the limiter when it is needed.
struct LoudnessStage {
    double gainDb = 0.0;
    bool limiting = false;
    double ceilingDb = 0.0;
};

// What a writing pass left: the frames in the file, and the limiter, when
// there was one, for its figures.
struct WrittenPass {
    std::uint64_t frames = 0;
    ClipCount clipping;
    std::unique_ptr<TruePeakLimiter> limiter;
};

// A writing pass: the chain, the loudness stage, rounding or dither, the
// WAV file. Measures what was written when `meter` is given.
WrittenPass WritePass(AudioInput& input, const FloatRun& run, BinaryFile& file, ProgressSpan span,
                      const std::optional<LoudnessStage>& loudness, LoudnessMeter* meter) {
    const OutputLayout& layout = run.layout;
    WaveWriter writer(file, layout, LinearOutputFrames(run.plan.expectedInputFrames, run.plan.step),
                      run.plan.inputFramesExact);
    SampleQuantiser quantiser(layout.format, run.dither);
    WrittenPass pass;
    if (loudness && loudness->limiting) {
        pass.limiter =
            std::make_unique<TruePeakLimiter>(layout.channels, layout.sampleRate, DecibelsToFactor(loudness->gainDb),
                                              32768.0 * DecibelsToFactor(loudness->ceilingDb));
    }
    TruePeakLimiter* limiter = pass.limiter.get();
    const double gain = loudness ? DecibelsToFactor(loudness->gainDb) : 1.0;
    std::vector<double> limited;
    const auto write = [&](double* samples, std::size_t frames) {
        if (meter) meter->Add(samples, frames);
        writer.WriteSamples(samples, frames, quantiser);
    };
    RunPass(input, run.plan, run.curve, run.host, span, [&](double* samples, std::size_t frames) {
        if (limiter) {
            limited.clear();
            limiter->Process(samples, frames, limited);
            write(limited.data(), limited.size() / static_cast<std::size_t>(layout.channels));
            return;
        }
        if (gain != 1.0) {
            for (std::size_t i = 0; i < frames * static_cast<std::size_t>(layout.channels); ++i) samples[i] *= gain;
        }
        write(samples, frames);
    });
    if (limiter) {
        limited.clear();
        limiter->Finish(limited);
        write(limited.data(), limited.size() / static_cast<std::size_t>(layout.channels));
    }
    writer.Finish();
    pass.frames = writer.FramesWritten();
    pass.clipping = quantiser.Clipping();
    return pass;
}

// The first pass of a loudness target: the loudness and the true peak of the
// signal that would be written, before the loudness gain.
LoudnessFigures MeasurePass(AudioInput& input, const FloatRun& run) {
    LoudnessMeter meter(run.layout.channels, run.layout.sampleRate, run.plan.outputSpeakers,
                        LoudnessMeter::kIntegrated | LoudnessMeter::kTruePeak);
    run.host.Repaint();
    RunPass(input, run.plan, run.curve, run.host, {0, 45},
            [&](double* samples, std::size_t frames) { meter.Add(samples, frames); });
    return meter.Figures();
}

// The input's figures measured before stand for a measuring pass when the
// chain hands the loudness stage every sample as it was read.
bool ChainKeepsSamples(const ChainPlan& plan, const AudioFormat& format, const OutputLayout& layout) {
    return plan.mix.identity && plan.outputSpeakers == format.speakers && plan.speed == SpeedMethod::None &&
           plan.gains.left == 1.0 && plan.gains.right == 1.0 && !plan.compressing &&
           layout.sampleRate == format.sampleRate;
}

// The loudness target: the input measured once (or its figures `known`),
// then written with the gain that brings it to the target. Without the
// limiter the gain is exact. The limiter costs loudness, more the more gain
// it has to take, so then what is written is measured, and written again
// with the gain put right (the secant through the last two tries) until it
// is close enough. Fills in `result`: the outcome, what was written, and
// what reading the input came to.
void WriteToLoudnessTarget(AudioInput& input, const FloatRun& run, double target, double ceilingDb,
                           const std::optional<MeasuredLoudness>& known, ConversionResult& result) {
    LoudnessFigures measured{};
    if (known) {
        measured.integrated = known->integrated;
        measured.truePeak = known->truePeak;
    } else {
        measured = MeasurePass(input, run);
        result.input = input.Report();
    }
    if (!std::isfinite(measured.integrated) || !std::isfinite(measured.truePeak)) {
        throw SondrelError(messages::kLoudnessUndefined, run.inputFileName);
    }

    LoudnessOutcome outcome;
    outcome.targetLoudness = target;
    outcome.inputLoudness = measured.integrated;
    LoudnessStage stage;
    stage.ceilingDb = ceilingDb;
    stage.gainDb = target - measured.integrated;
    // The most gain the limiter's 12 dB can take on the loudest peak.
    const double mostGain = stage.ceilingDb + kMostLimiting - measured.truePeak;
    stage.limiting = measured.truePeak + stage.gainDb > stage.ceilingDb;
    if (stage.gainDb > mostGain) {
        stage.gainDb = mostGain;
        outcome.targetMissed = true;
    }

    std::unique_ptr<TruePeakLimiter> limiter;
    double previousGain = 0.0;
    double previousLoudness = 0.0;
    for (int pass = 0; pass < kMostWritingPasses; ++pass) {
        BinaryFile& file = run.openOutput();
        std::unique_ptr<AudioInput> again = OpenAudioInput(run.inputFileName, run.inputOptions);
        std::unique_ptr<LoudnessMeter> written;
        if (stage.limiting) {
            written = std::make_unique<LoudnessMeter>(run.layout.channels, run.layout.sampleRate,
                                                      run.plan.outputSpeakers, LoudnessMeter::kIntegrated);
        }
        const int from = stage.limiting ? 45 + 55 * pass / kMostWritingPasses : 45;
        const int to = stage.limiting ? 45 + 55 * (pass + 1) / kMostWritingPasses : 100;
        WrittenPass wrote = WritePass(*again, run, file, {from, to}, stage, written.get());
        result.framesWritten = wrote.frames;
        result.clipping = wrote.clipping;
        // Without a measuring pass, the writing passes are what read it.
        if (known) result.input = again->Report();
        limiter = std::move(wrote.limiter);
        if (!stage.limiting) {
            outcome.outputLoudness = target;
            break;
        }
        outcome.outputLoudness = written->Figures().integrated;
        const double error = target - outcome.outputLoudness;
        if (std::fabs(error) <= kLoudnessTolerance || (outcome.targetMissed && stage.gainDb >= mostGain)) break;
        double slope = 1.0;
        if (pass > 0 && stage.gainDb != previousGain) {
            slope = std::clamp((outcome.outputLoudness - previousLoudness) / (stage.gainDb - previousGain), 0.1, 1.0);
        }
        previousGain = stage.gainDb;
        previousLoudness = outcome.outputLoudness;
        stage.gainDb += error / slope;
        if (stage.gainDb > mostGain) {
            stage.gainDb = mostGain;
            outcome.targetMissed = true;
        }
    }
    run.host.ReportProgress(100);
    outcome.gainDb = stage.gainDb;
    outcome.outputTruePeak = std::min(measured.truePeak + stage.gainDb, stage.ceilingDb);
    if (limiter) {
        outcome.limited = true;
        outcome.limitedShare = limiter->LimitedShare();
        outcome.deepestReductionDb = limiter->DeepestReductionDb();
    }
    result.loudness = outcome;
}

// The output's channels, rate, sample format and speakers.
OutputLayout LayoutFor(const ChainPlan& plan, const ConversionSettings& settings, const StepRatio& ratio) {
    OutputLayout layout;
    layout.channels = plan.OutputChannels();
    layout.sampleRate = ratio.sampleRate;
    layout.format = settings.outputFormat;
    layout.channelMask = layout.channels > 2 ? ChannelMask(plan.outputSpeakers) : 0;
    return layout;
}

// Dither only where more than 16 bits become 16.
bool DithersInto(const OutputLayout& layout, const AudioFormat& format, const ConversionSettings& settings) {
    return settings.dither && layout.format == OutputSampleFormat::Int16 && (format.floatingPoint || format.bits > 16);
}

}  // namespace

bool NeedsFloatPath(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio) {
    const bool changesSpeedOrRate = ratio.step != 1.0;
    return !IsSixteenBitContent(format) || (settings.highQuality && changesSpeedOrRate) ||
           (settings.keepPitch && settings.modifyFrame && changesSpeedOrRate) || settings.loudnessTarget.has_value() ||
           settings.outputFormat != OutputSampleFormat::Int16;
}

ConversionResult ConvertInFloatingPoint(const std::string& inputFileName, std::unique_ptr<AudioInput> input,
                                        const ConversionSettings& settings, const StepRatio& ratio, const Gains& gains,
                                        ConversionHost& host, const OutputOpener& openOutput) {
    const AudioFormat format = input->Format();
    FloatRun run{inputFileName,
                 settings.input,
                 MakePlan(format, settings, ratio, gains),
                 CompressorCurve(settings.compressDb),
                 {},
                 false,
                 host,
                 openOutput};
    run.layout = LayoutFor(run.plan, settings, ratio);
    run.dither = DithersInto(run.layout, format, settings);

    ConversionResult result;
    result.ratio = ratio;
    if (settings.loudnessTarget) {
        const std::optional<MeasuredLoudness> known =
            ChainKeepsSamples(run.plan, format, run.layout) ? settings.inputLoudness : std::nullopt;
        WriteToLoudnessTarget(*input, run, *settings.loudnessTarget, settings.truePeakCeiling, known, result);
    } else {
        BinaryFile& file = openOutput();
        host.Repaint();
        const WrittenPass pass = WritePass(*input, run, file, {0, 100}, std::nullopt, nullptr);
        result.framesWritten = pass.frames;
        result.clipping = pass.clipping;
        result.input = input->Report();
    }
    return result;
}
