// bench-measure: the measurements of bench/quality, each printed as one line
// of numbers for the script to set against its target.
//
//   bench-measure tone FILE FROM LENGTH
//       the strongest tone of channel 0 in LENGTH frames (a power of two) from
//       FROM seconds on, and the worst other product anywhere up to half the
//       sample rate: "tone_hz tone_dbfs spur_dbc spur_hz"
//   bench-measure clicks A B
//       the clicks of A and B paired in order: "count_a count_b
//       largest_frame_difference largest_ms_difference" (frames of the
//       loudest sample; milliseconds between the peaks found between samples)
//   bench-measure round IN OUT       OUT (16-bit) against IN rounded to 16 bits
//   bench-measure round24 IN OUT     OUT (24-bit) against IN rounded to 24 bits
//       "mismatches samples clipped largest_error", errors in steps of OUT
//   bench-measure dither IN OUT      OUT (16-bit) - IN: "peak rms mean" in 16-bit steps
//   bench-measure downmix IN OUT LAYOUT CENTRE_DB SURROUND_DB
//       OUT (16-bit stereo) against the BS.775 downmix of IN: "largest_error rms_error"
//   bench-measure levels FILE
//       "peak_dbfs full_scale_samples longest_full_scale_run hf_dbfs tpdf_floor_dbfs":
//       the energy above 16 kHz against a full-scale sine, and what TPDF
//       dither at 16 bits alone leaves there
//   bench-measure frames FILE        "frames sample_rate"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "fourier.h"
#include "layouts.h"

namespace {

using bench::kFullScale;
using bench::Sound;

constexpr double kClip = 32767.0;

double Decibels(double ratio) {
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}

std::vector<double> Channel(const Sound& sound, int channel, std::size_t first, std::size_t count) {
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = sound.At(first + i, channel) / kFullScale;
    return samples;
}

int Tone(const std::string& path, double fromSeconds, std::size_t length) {
    const Sound sound = bench::ReadSound(path);
    const auto first = static_cast<std::size_t>(std::llround(fromSeconds * sound.sampleRate));
    if (first + length > sound.Frames()) throw std::runtime_error("'" + path + "': too short for the analysis");
    const bench::Spectrum spectrum(Channel(sound, 0, first, length));
    const double binHertz = static_cast<double>(sound.sampleRate) / static_cast<double>(length);

    std::size_t strongest = 1;
    for (std::size_t k = 1; k < spectrum.BinCount(); ++k) {
        if (spectrum.BinAmplitude(k) > spectrum.BinAmplitude(strongest)) strongest = k;
    }
    const auto [toneBin, toneAmplitude] = spectrum.PeakNear(strongest);

    // Everything outside the tone's main lobe (and one bin of margin) counts
    // as a spurious product: harmonics, aliases, images, noise.
    std::size_t worst = 0;
    double worstAmplitude = -1.0;
    for (std::size_t k = 0; k < spectrum.BinCount(); ++k) {
        if (std::abs(static_cast<double>(k) - toneBin) <= bench::kMainLobeBins + 1.0) continue;
        if (spectrum.BinAmplitude(k) > worstAmplitude) {
            worstAmplitude = spectrum.BinAmplitude(k);
            worst = k;
        }
    }
    const auto [spurBin, spurAmplitude] = spectrum.PeakNear(worst);
    std::printf("%.4f %.4f %.2f %.1f\n", toneBin * binHertz, Decibels(toneAmplitude),
                Decibels(spurAmplitude / toneAmplitude), spurBin * binHertz);
    return 0;
}

// The peak of each click of channel 0: the loudest sample within 100 ms of
// the first one past a quarter of the file's peak, and the position between
// samples where a parabola through it and its neighbours peaks.
struct Click {
    std::size_t frame;
    double position;
};

std::vector<Click> FindClicks(const Sound& sound) {
    double peak = 0.0;
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) peak = std::max(peak, std::abs(sound.At(frame, 0)));
    const double threshold = peak / 4.0;
    const auto guard = static_cast<std::size_t>(0.1 * sound.sampleRate);
    std::vector<Click> clicks;
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        if (std::abs(sound.At(frame, 0)) < threshold) continue;
        const std::size_t end = std::min(sound.Frames(), frame + guard);
        std::size_t loudest = frame;
        for (std::size_t i = frame; i < end; ++i) {
            if (std::abs(sound.At(i, 0)) > std::abs(sound.At(loudest, 0))) loudest = i;
        }
        double position = static_cast<double>(loudest);
        if (loudest > 0 && loudest + 1 < sound.Frames()) {
            const double before = std::abs(sound.At(loudest - 1, 0));
            const double at = std::abs(sound.At(loudest, 0));
            const double after = std::abs(sound.At(loudest + 1, 0));
            const double curvature = before - 2.0 * at + after;
            if (curvature < 0.0) position += 0.5 * (before - after) / curvature;
        }
        clicks.push_back({loudest, position});
        frame = end;
    }
    return clicks;
}

int Clicks(const std::string& pathA, const std::string& pathB) {
    const Sound a = bench::ReadSound(pathA);
    const Sound b = bench::ReadSound(pathB);
    const std::vector<Click> clicksA = FindClicks(a);
    const std::vector<Click> clicksB = FindClicks(b);
    long largestFrames = 0;
    double largestMs = 0.0;
    for (std::size_t i = 0; i < std::min(clicksA.size(), clicksB.size()); ++i) {
        largestFrames = std::max(largestFrames,
                                 std::labs(static_cast<long>(clicksA[i].frame) - static_cast<long>(clicksB[i].frame)));
        largestMs = std::max(
            largestMs, std::abs(clicksA[i].position / a.sampleRate - clicksB[i].position / b.sampleRate) * 1000.0);
    }
    std::printf("%zu %zu %ld %.3f\n", clicksA.size(), clicksB.size(), largestFrames, largestMs);
    return 0;
}

void RequireSameShape(const Sound& input, const Sound& output, int channels) {
    if (input.Frames() != output.Frames() || output.channels != channels) {
        throw std::runtime_error("the output has " + std::to_string(output.Frames()) + " frames of " +
                                 std::to_string(output.channels) + " channels, the input " +
                                 std::to_string(input.Frames()) + " frames");
    }
}

// `steps` is the number of output steps in one 16-bit step: 1 or 256.
int Round(const std::string& inputPath, const std::string& outputPath, double steps) {
    const Sound input = bench::ReadSound(inputPath);
    const Sound output = bench::ReadSound(outputPath);
    RequireSameShape(input, output, input.channels);
    const double highest = kClip * steps + (steps - 1.0);
    long mismatches = 0;
    long clipped = 0;
    double largestError = 0.0;
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        const double exact = input.samples[i] * steps;
        const double expected = std::clamp(std::nearbyint(exact), -highest, highest);
        const double got = output.samples[i] * steps;
        if (got != expected) ++mismatches;
        if (std::abs(exact) > highest) {
            ++clipped;
        } else {
            largestError = std::max(largestError, std::abs(got - exact));
        }
    }
    std::printf("%ld %zu %ld %.4f\n", mismatches, input.samples.size(), clipped, largestError);
    return 0;
}

int Dither(const std::string& inputPath, const std::string& outputPath) {
    const Sound input = bench::ReadSound(inputPath);
    const Sound output = bench::ReadSound(outputPath);
    RequireSameShape(input, output, input.channels);
    double peak = 0.0;
    double squares = 0.0;
    double sum = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        if (std::abs(input.samples[i]) > kClip - 2.0) continue;  // clipping is not dither
        const double error = output.samples[i] - input.samples[i];
        peak = std::max(peak, std::abs(error));
        squares += error * error;
        sum += error;
        ++counted;
    }
    std::printf("%.4f %.4f %.4f\n", peak, std::sqrt(squares / counted), sum / counted);
    return 0;
}

int Downmix(const std::string& inputPath, const std::string& outputPath, const std::string& layoutName, double centreDb,
            double surroundDb) {
    const bench::Layout& layout = bench::FindLayout(layoutName);
    const Sound input = bench::ReadSound(inputPath);
    const Sound output = bench::ReadSound(outputPath);
    if (input.channels != static_cast<int>(layout.speakers.size())) {
        throw std::runtime_error("'" + inputPath + "' is no " + layoutName + " file");
    }
    RequireSameShape(input, output, 2);
    double largest = 0.0;
    double squares = 0.0;
    for (std::size_t frame = 0; frame < input.Frames(); ++frame) {
        const double* samples = &input.samples[frame * static_cast<std::size_t>(input.channels)];
        for (int side = 0; side < 2; ++side) {
            const double expected = bench::DownmixSide(layout, samples, side == 0, centreDb, surroundDb);
            const double error = output.At(frame, side) - expected;
            largest = std::max(largest, std::abs(error));
            squares += error * error;
        }
    }
    std::printf("%.4f %.4f\n", largest, std::sqrt(squares / (2.0 * static_cast<double>(input.Frames()))));
    return 0;
}

int Levels(const std::string& path) {
    const Sound sound = bench::ReadSound(path);
    double peak = 0.0;
    long fullScale = 0;
    long longestRun = 0;
    for (int channel = 0; channel < sound.channels; ++channel) {
        long run = 0;
        for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
            const double value = std::abs(sound.At(frame, channel));
            peak = std::max(peak, value);
            if (value >= kClip) {
                ++fullScale;
                longestRun = std::max(longestRun, ++run);
            } else {
                run = 0;
            }
        }
    }
    // The power above 16 kHz, from windowed blocks: for each block twice the
    // sum of the bins' power over (length * sum of squared window), which
    // gives a sine of amplitude A its A^2 / 2.
    const std::size_t length = 8192;
    const double lowest = 16000.0;
    const std::vector<double> window = bench::BlackmanHarris7(length);
    double windowSquares = 0.0;
    for (double value : window) windowSquares += value * value;
    const auto firstBin = static_cast<std::size_t>(std::ceil(lowest * length / sound.sampleRate));
    double power = 0.0;
    long blocks = 0;
    std::vector<bench::Complex> data(length);
    for (int channel = 0; channel < sound.channels; ++channel) {
        for (std::size_t start = 0; start + length <= sound.Frames(); start += length / 2) {
            for (std::size_t n = 0; n < length; ++n) data[n] = window[n] * sound.At(start + n, channel) / kFullScale;
            bench::Fft(data);
            double blockPower = 0.0;
            for (std::size_t k = firstBin; k < length / 2; ++k) blockPower += std::norm(data[k]);
            power += 2.0 * blockPower / (static_cast<double>(length) * windowSquares);
            ++blocks;
        }
    }
    const double highPower = blocks > 0 ? power / blocks : 0.0;
    // TPDF dither of one 16-bit step plus the rounding: a quarter of a
    // squared step, spread evenly up to half the sample rate.
    const double share = std::max(0.0, 1.0 - 2.0 * lowest / sound.sampleRate);
    const double floorPower = 0.25 / (kFullScale * kFullScale) * share;
    std::printf("%.2f %ld %ld %.2f %.2f\n", Decibels(peak / kFullScale), fullScale, longestRun,
                10.0 * std::log10(std::max(highPower, 1e-30) / 0.5), 10.0 * std::log10(floorPower / 0.5));
    return 0;
}

int Usage() {
    std::fputs(
        "usage: bench-measure tone|clicks|round|round24|dither|downmix|levels|frames ... "
        "(see the head of bench/measure.cpp)\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return Usage();
    const std::string& kind = arguments[0];
    const auto has = [&](std::size_t count) { return arguments.size() == count + 1; };
    try {
        if (kind == "tone" && has(3)) {
            return Tone(arguments[1], std::atof(arguments[2].c_str()),
                        static_cast<std::size_t>(std::atol(arguments[3].c_str())));
        }
        if (kind == "clicks" && has(2)) return Clicks(arguments[1], arguments[2]);
        if (kind == "round" && has(2)) return Round(arguments[1], arguments[2], 1.0);
        if (kind == "round24" && has(2)) return Round(arguments[1], arguments[2], 256.0);
        if (kind == "dither" && has(2)) return Dither(arguments[1], arguments[2]);
        if (kind == "downmix" && has(5)) {
            return Downmix(arguments[1], arguments[2], arguments[3], std::atof(arguments[4].c_str()),
                           std::atof(arguments[5].c_str()));
        }
        if (kind == "levels" && has(1)) return Levels(arguments[1]);
        if (kind == "frames" && has(1)) {
            SF_INFO info{};
            const bench::SoundFile file(arguments[1], SFM_READ, info);
            std::printf("%lld %d\n", static_cast<long long>(info.frames), info.samplerate);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-measure: %s\n", error.what());
        return 1;
    }
    return Usage();
}
