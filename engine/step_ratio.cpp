#include "step_ratio.h"

#include <cmath>

#include "base/errors.h"
#include "base/float_check.h"
#include "base/number_text.h"

StepRatio ComputeStep(const ConversionSettings& settings, std::int32_t inputSampleRate, ConversionHost& host) {
    StepRatio ratio{1.0, inputSampleRate};

    if (settings.modifySampling) {
        ratio.sampleRate = ParseIntegerText(settings.outputRate);
        // A rate below 1 changes no step, yet still goes into the header.
        if (ratio.sampleRate >= 1) {
            ratio.step = CheckedDivide(inputSampleRate * ratio.step, ratio.sampleRate);
        }
    }

    double inputFps = 0.0;
    if (settings.modifyFrame) {
        inputFps = ParseRealText(settings.inputFps);
        const double outputFps = ParseRealText(settings.outputFps);
        if (inputFps > 0.0) ratio.step = CheckedDivide(CheckedResult(ratio.step * outputFps), inputFps);
    }

    // One input frame never yields more than four output frames: give way in
    // the frame rate when that change is on, else in the sample rate.
    if (!(ratio.step >= kSmallestStep)) {
        ratio.step = kSmallestStep;
        if (settings.modifyFrame) {
            const double outputFps = settings.modifySampling
                                         ? CheckedDivide(ratio.sampleRate * kSmallestStep * inputFps, inputSampleRate)
                                         : kSmallestStep * inputFps;
            host.AdjustOutputFps(RealToText(outputFps));
        } else {
            const double rate = std::nearbyint(inputSampleRate / kSmallestStep);
            if (rate > 2147483647.0 || rate < -2147483648.0) throw SondrelError(messages::kOverflow);
            ratio.sampleRate = static_cast<std::int32_t>(rate);
            host.AdjustOutputRate(IntegerToText(ratio.sampleRate));
        }
    }
    return ratio;
}
