#include "float_conversion.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "dsp/band_limited_resampler.h"
#include "dsp/channel_mix.h"
#include "dsp/speed_change.h"
#include "dsp/time_stretcher.h"
#include "dsp/true_peak_limiter.h"
#include "io/wave_writer.h"
#include "read_ahead.h"

namespace {

// Frames read at a time, as the classic path reads them: few enough that a
// block's stages stay in the processor's caches, many enough that handing a
// block to another thread costs little.
constexpr std::size_t kFloatBlockFrames = 32768;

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
    Gains gains;
    bool compressing = false;

    int OutputChannels() const { return mix.outputs; }
};

ChannelMix MixFor(const AudioFormat& format, const ConversionSettings& settings) {
    if (settings.keepChannels && format.channels > 2) return KeepEveryChannel(format.channels);
    return StereoDownmix(format.speakers, settings.centreDb, settings.surroundDb);
}

ChainPlan MakePlan(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio,
                   const Gains& gains) {
    ChainPlan plan;
    plan.mix = MixFor(format, settings);
    plan.outputSpeakers =
        plan.mix.outputs == 2 ? std::vector<std::uint32_t>{speaker::kFrontLeft, speaker::kFrontRight} : format.speakers;
    plan.step = ratio.step;
    plan.inputRate = format.sampleRate;
    plan.expectedInputFrames = format.frames;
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
    ReadAhead blocks(input, plan.mix, kFloatBlockFrames);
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

// The loudness gain of one writing pass, with the limiter when it is needed.
struct LoudnessStage {
    double gainDb = 0.0;
    bool limiting = false;
    double ceilingDb = 0.0;
};

// A writing pass: the chain, the loudness stage, rounding or dither, the
// WAV file. Returns the limiter, when there was one, for its figures, and
// measures what was written when `meter` is given.
std::unique_ptr<TruePeakLimiter> WritePass(AudioInput& input, const ChainPlan& plan, const DrcCurve& curve,
                                           ConversionHost& host, ProgressSpan span, BinaryFile& file,
                                           const OutputLayout& layout, bool dither,
                                           const std::optional<LoudnessStage>& loudness, LoudnessMeter* meter) {
    WaveWriter writer(file, layout, LinearOutputFrames(plan.expectedInputFrames, plan.step));
    SampleQuantiser quantiser(layout.format, dither);
    std::unique_ptr<TruePeakLimiter> limiter;
    if (loudness && loudness->limiting) {
        limiter =
            std::make_unique<TruePeakLimiter>(layout.channels, layout.sampleRate, DecibelsToFactor(loudness->gainDb),
                                              32768.0 * DecibelsToFactor(loudness->ceilingDb));
    }
    const double gain = loudness ? DecibelsToFactor(loudness->gainDb) : 1.0;
    std::vector<double> limited;
    const auto write = [&](double* samples, std::size_t frames) {
        if (meter) meter->Add(samples, frames);
        writer.WriteSamples(samples, frames, quantiser);
    };
    RunPass(input, plan, curve, host, span, [&](double* samples, std::size_t frames) {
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
    return limiter;
}

std::string LoudnessUndefined() {
    return "Its loudness is undefined: the input is silent or shorter than one 400 ms gating block";
}

}  // namespace

bool NeedsFloatPath(const AudioFormat& format, const ConversionSettings& settings, const StepRatio& ratio) {
    const bool changesSpeedOrRate = ratio.step != 1.0;
    return !IsSixteenBitContent(format) || (settings.highQuality && changesSpeedOrRate) ||
           (settings.keepPitch && settings.modifyFrame && changesSpeedOrRate) || settings.loudnessTarget.has_value() ||
           settings.outputFormat != OutputSampleFormat::Int16;
}

void ScanFloatPeaks(AudioInput& input, const ConversionSettings& settings, PeakLevels& peaks, ConversionHost& host) {
    const ChannelMix mix = MixFor(input.Format(), settings);
    const auto width = static_cast<std::size_t>(mix.outputs);
    std::vector<double> read(kFloatBlockFrames * static_cast<std::size_t>(mix.inputs));
    std::vector<double> mixed(kFloatBlockFrames * width);
    std::vector<double> highest(width, 0.0);
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = input.ReadSamples(read.data(), kFloatBlockFrames);
        ApplyChannelMix(mix, read.data(), frames, mixed.data());
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < width; ++channel) {
                highest[channel] = std::max(highest[channel], std::fabs(mixed[frame * width + channel]));
            }
        }
        host.ReportProgress(input.Progress());
        if (frames == 0) break;
    } while (!input.Finished());
    host.ReportProgress(100);

    const double loudest = *std::max_element(highest.begin(), highest.end());
    const double left = width == 2 ? highest[0] : loudest;
    const double right = width == 2 ? highest[1] : loudest;
    // The integer peaks are what the window would show; the factors come
    // from the exact ones.
    peaks.peakLeft = static_cast<std::int32_t>(std::ceil(std::min(left, 2147483647.0)));
    peaks.peakRight = static_cast<std::int32_t>(std::ceil(std::min(right, 2147483647.0)));
    peaks.peakMax = std::max(peaks.peakLeft, peaks.peakRight);
    if (left > 0.0) peaks.factorLeft = 32767.0 / left;
    if (right > 0.0) peaks.factorRight = 32767.0 / right;
    if (loudest > 0.0) peaks.factorMax = 32767.0 / loudest;
}

void ConvertInFloatingPoint(const std::string& inputFileName, std::unique_ptr<AudioInput> input,
                            const ConversionSettings& settings, const StepRatio& ratio, const Gains& gains,
                            DrcCurve& curve, ConversionHost& host, const OutputOpener& openOutput) {
    const AudioFormat format = input->Format();
    const ChainPlan plan = MakePlan(format, settings, ratio, gains);
    OutputLayout layout;
    layout.channels = plan.OutputChannels();
    layout.sampleRate = ratio.sampleRate;
    layout.format = settings.outputFormat;
    layout.channelMask = layout.channels > 2 ? ChannelMask(plan.outputSpeakers) : 0;
    // Dither only where more than 16 bits become 16.
    const bool dither =
        settings.dither && layout.format == OutputSampleFormat::Int16 && (format.floatingPoint || format.bits > 16);
    curve.outputDb[1] = settings.compressDb - 40.0;
    const auto reopen = [&] { return OpenAudioInput(inputFileName); };

    if (!settings.loudnessTarget) {
        BinaryFile& file = openOutput();
        host.Repaint();
        WritePass(*input, plan, curve, host, {0, 100}, file, layout, dither, std::nullopt, nullptr);
        return;
    }

    // First pass: the loudness and the true peak of the signal that would
    // be written, before the loudness gain.
    LoudnessMeter meter(layout.channels, layout.sampleRate, plan.outputSpeakers,
                        LoudnessMeter::kIntegrated | LoudnessMeter::kTruePeak);
    host.Repaint();
    RunPass(*input, plan, curve, host, {0, 45},
            [&](double* samples, std::size_t frames) { meter.Add(samples, frames); });
    const LoudnessFigures measured = meter.Figures();
    if (!std::isfinite(measured.integrated) || !std::isfinite(measured.truePeak)) {
        throw SondrelError(LoudnessUndefined(), inputFileName);
    }

    LoudnessOutcome outcome;
    outcome.targetLoudness = *settings.loudnessTarget;
    outcome.inputLoudness = measured.integrated;
    const double target = *settings.loudnessTarget;
    LoudnessStage stage;
    stage.ceilingDb = settings.truePeakCeiling;
    stage.gainDb = target - measured.integrated;
    // The most gain the limiter's 12 dB can take on the loudest peak.
    const double mostGain = stage.ceilingDb + kMostLimiting - measured.truePeak;
    stage.limiting = measured.truePeak + stage.gainDb > stage.ceilingDb;
    if (stage.gainDb > mostGain) {
        stage.gainDb = mostGain;
        outcome.targetMissed = true;
    }

    // Written. Without the limiter the gain is exact. The limiter costs
    // loudness, more the more gain it has to take, so then what is written
    // is measured, and written again with the gain put right (the secant
    // through the last two tries) until it is close enough.
    std::unique_ptr<TruePeakLimiter> limiter;
    double previousGain = 0.0;
    double previousLoudness = 0.0;
    for (int pass = 0; pass < kMostWritingPasses; ++pass) {
        BinaryFile& file = openOutput();
        std::unique_ptr<AudioInput> again = reopen();
        std::unique_ptr<LoudnessMeter> written;
        if (stage.limiting) {
            written = std::make_unique<LoudnessMeter>(layout.channels, layout.sampleRate, plan.outputSpeakers,
                                                      LoudnessMeter::kIntegrated);
        }
        const int from = stage.limiting ? 45 + 55 * pass / kMostWritingPasses : 45;
        const int to = stage.limiting ? 45 + 55 * (pass + 1) / kMostWritingPasses : 100;
        limiter = WritePass(*again, plan, curve, host, {from, to}, file, layout, dither, stage, written.get());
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
    host.ReportProgress(100);
    outcome.gainDb = stage.gainDb;
    outcome.outputTruePeak = std::min(measured.truePeak + stage.gainDb, stage.ceilingDb);
    if (limiter) {
        outcome.limited = true;
        outcome.limitedShare = limiter->LimitedShare();
        outcome.deepestReductionDb = limiter->DeepestReductionDb();
    }
    host.ReportLoudness(outcome);
}

std::optional<LoudnessFigures> MeasureLoudness(const std::string& inputFileName, ConversionHost& host) {
    std::unique_ptr<AudioInput> input = OpenAudioInput(inputFileName);
    if (!input) return std::nullopt;
    const AudioFormat& format = input->Format();
    LoudnessMeter meter(format.channels, format.sampleRate, format.speakers,
                        LoudnessMeter::kIntegrated | LoudnessMeter::kRange | LoudnessMeter::kTruePeak);
    std::vector<double> samples(kFloatBlockFrames * static_cast<std::size_t>(format.channels));
    host.Repaint();
    do {
        if (host.StopRequested()) throw SondrelError::Cancelled();
        const std::size_t frames = input->ReadSamples(samples.data(), kFloatBlockFrames);
        meter.Add(samples.data(), frames);
        host.ReportProgress(input->Progress());
        if (frames == 0) break;
    } while (!input->Finished());
    host.ReportProgress(100);
    return meter.Figures();
}
