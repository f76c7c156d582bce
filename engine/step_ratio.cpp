#include "step_ratio.h"

#include <cmath>

#include "base/errors.h"
#include "base/float_check.h"
#include "base/number_text.h"

StepRatio ComputeStep(const ConversionSettings& settings, std::int32_t inputSampleRate) {
    StepRatio ratio;
    ratio.sampleRate = inputSampleRate;

    if (settings.modifySampling) {
        ratio.sampleRate = settings.outputRate;
        // A rate below 1 changes no step, yet still goes into the header.
        if (ratio.sampleRate >= 1) {
            ratio.step = CheckedDivide(inputSampleRate * ratio.step, ratio.sampleRate);
        }
    }

    const double inputFps = settings.modifyFrame ? settings.inputFps : 0.0;
    if (settings.modifyFrame && inputFps > 0.0) {
        ratio.step = CheckedDivide(CheckedResult(ratio.step * settings.outputFps), inputFps);
    }

    // One input frame never yields more than four output frames: give way in
    // the frame rate when that change is on, else in the sample rate.
    if (!(ratio.step >= kSmallestStep)) {
        ratio.step = kSmallestStep;
        if (settings.modifyFrame) {
            const double outputFps = settings.modifySampling
                                         ? CheckedDivide(ratio.sampleRate * kSmallestStep * inputFps, inputSampleRate)
                                         : kSmallestStep * inputFps;
            ratio.correctedOutputFps = RealToText(outputFps);
        } else {
            const double rate = std::nearbyint(inputSampleRate / kSmallestStep);
            if (rate > 2147483647.0 || rate < -2147483648.0) throw SondrelError(messages::kOverflow);
            ratio.sampleRate = static_cast<std::int32_t>(rate);
            ratio.correctedOutputRate = IntegerToText(ratio.sampleRate);
        }
    }
    return ratio;
}
