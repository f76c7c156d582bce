// bench-signal: the test signals of bench/quality, made the same way on every
// run (fixed seeds), so the figures can be compared from one run to the next.
//
//   bench-signal tone OUT RATE SECONDS HZ DBFS FORMAT   a sine in both channels
//   bench-signal clicks OUT RATE SECONDS INTERVAL        single-sample clicks in silence
//   bench-signal bursts OUT RATE SECONDS                 a 997 Hz tone with short loud bursts (float)
//   bench-signal speech OUT RATE SECONDS PEAK FORMAT     syllables and pauses, centred
//   bench-signal music OUT RATE SECONDS PEAK FORMAT      chords, drums, a slow swell, stereo
//   bench-signal dense OUT RATE SECONDS PEAK FORMAT      the music, saturated close to full scale
//   bench-signal detail OUT RATE SECONDS FORMAT          finer than 16 bits, with exact halfway values
//   bench-signal surround OUT RATE SECONDS LAYOUT        a different signal in each channel (16-bit)
//
// FORMAT is 16, 24 or f32; PEAK and DBFS are levels against full scale.
// Integer output is made with TPDF dither at its own step, so the file has
// no distortion of its own, only a flat noise floor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_audio.h"
#include "layouts.h"

namespace {

using bench::kFullScale;
using bench::SampleFormat;
using bench::Sound;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double Amplitude(double dbfs) {
    return kFullScale * std::pow(10.0, dbfs / 20.0);
}

// Brings every sample onto the format's grid; `dither` adds TPDF noise of
// one step first (two uniform values of half a step each way).
void Quantise(Sound& sound, SampleFormat format, bool dither, std::uint64_t seed) {
    if (format == SampleFormat::Float32) return;
    const double steps = format == SampleFormat::Int16 ? 1.0 : 256.0;
    const double highest = format == SampleFormat::Int16 ? 32767.0 : 32767.0 + 255.0 / 256.0;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> half(-0.5, 0.5);
    for (double& sample : sound.samples) {
        double value = sample * steps;
        if (dither) value += half(random) + half(random);
        sample = std::clamp(std::nearbyint(value) / steps, -32768.0, highest);
    }
}

void ScaleToPeak(Sound& sound, double peakDbfs) {
    double peak = 0.0;
    for (double sample : sound.samples) peak = std::max(peak, std::abs(sample));
    if (peak == 0.0) return;
    const double gain = Amplitude(peakDbfs) / peak;
    for (double& sample : sound.samples) sample *= gain;
}

Sound Silence(int rate, double seconds, int channels = 2) {
    Sound sound;
    sound.sampleRate = rate;
    sound.channels = channels;
    sound.samples.assign(static_cast<std::size_t>(std::llround(seconds * rate)) * static_cast<std::size_t>(channels),
                         0.0);
    return sound;
}

// A raised-cosine window of `length` samples at position `index`.
double Hann(std::size_t index, std::size_t length) {
    return 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(index) + 0.5) / static_cast<double>(length));
}

Sound Tone(int rate, double seconds, double hertz, double dbfs) {
    Sound sound = Silence(rate, seconds);
    const double amplitude = Amplitude(dbfs);
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        const double value = amplitude * std::sin(kTwoPi * hertz * static_cast<double>(frame) / rate);
        sound.samples[2 * frame] = value;
        sound.samples[2 * frame + 1] = value;
    }
    return sound;
}

Sound Clicks(int rate, double seconds, double interval) {
    Sound sound = Silence(rate, seconds);
    for (double at = 0.5; at < seconds - 0.25; at += interval) {
        const auto frame = static_cast<std::size_t>(std::llround(at * rate));
        sound.samples[2 * frame] = 16384.0;
        sound.samples[2 * frame + 1] = 16384.0;
    }
    return sound;
}

// A steady 997 Hz tone at -20 dBFS with a 30 ms burst at -0.5 dBFS every
// second: the bursts carry much of the loudness, so raising it asks the
// limiter to act on them. They rise and fall in 5 ms, so the input itself
// has no energy far from the tone.
Sound Bursts(int rate, double seconds) {
    Sound sound = Silence(rate, seconds);
    const double quiet = Amplitude(-20.0);
    const double loud = Amplitude(-0.5);
    const double length = 0.03;
    const double ramp = 0.005;
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        const double time = static_cast<double>(frame) / rate;
        const double inBurst = std::fmod(time, 1.0) - 0.5;  // each burst starts half way through a second
        double shape = 0.0;
        if (inBurst >= 0.0 && inBurst < length) {
            const double edge = std::min(inBurst, length - inBurst);
            shape = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / ramp);
        }
        const double value = (quiet + (loud - quiet) * shape) * std::sin(kTwoPi * 997.0 * time);
        sound.samples[2 * frame] = value;
        sound.samples[2 * frame + 1] = value;
    }
    return sound;
}

// One-pole filters, enough to colour noise.
struct OnePole {
    double coefficient;
    double state = 0.0;
    double LowPass(double input) { return state += coefficient * (input - state); }
    double HighPass(double input) { return input - LowPass(input); }
};
OnePole PoleAt(double hertz, int rate) {
    return OnePole{1.0 - std::exp(-kTwoPi * hertz / rate)};
}

// Syllables of 0.1 to 0.3 s, voiced (a buzz at a wandering pitch) or
// fricative (high noise), in phrases of 4 to 10 with pauses between them.
Sound Speech(int rate, double seconds) {
    Sound sound = Silence(rate, seconds);
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    OnePole hiss = PoleAt(3000.0, rate);
    OnePole body = PoleAt(3500.0, rate);
    std::size_t frame = static_cast<std::size_t>(0.2 * rate);
    double phase = 0.0;
    while (frame < sound.Frames()) {
        const int syllables = 4 + static_cast<int>(unit(random) * 7);
        for (int syllable = 0; syllable < syllables && frame < sound.Frames(); ++syllable) {
            const auto length = static_cast<std::size_t>((0.1 + 0.2 * unit(random)) * rate);
            const double level = std::pow(10.0, (unit(random) * 12.0 - 6.0) / 20.0);
            const bool voiced = unit(random) < 0.75;
            const double pitch = 100.0 + 80.0 * unit(random);
            for (std::size_t i = 0; i < length && frame < sound.Frames(); ++i, ++frame) {
                double value = 0.0;
                if (voiced) {
                    const double hertz = pitch * (1.0 + 0.1 * std::sin(kTwoPi * static_cast<double>(i) / length));
                    phase += kTwoPi * hertz / rate;
                    for (int harmonic = 1; harmonic * hertz < 4000.0; ++harmonic) {
                        value += std::sin(harmonic * phase) / harmonic;
                    }
                    value = body.LowPass(value) + 0.05 * noise(random);
                } else {
                    value = 0.6 * hiss.HighPass(noise(random));
                }
                value *= level * Hann(i, length);
                sound.samples[2 * frame] = value;
                sound.samples[2 * frame + 1] = value;
            }
            frame += static_cast<std::size_t>((0.03 + 0.07 * unit(random)) * rate);
        }
        frame += static_cast<std::size_t>((0.3 + 0.6 * unit(random)) * rate);
    }
    return sound;
}

// Four voices of chords changing every half second, panned apart, a kick
// every half second and a hi-hat every quarter, under a 20-second swell of
// +-6 dB.
Sound Music(int rate, double seconds) {
    Sound sound = Silence(rate, seconds);
    std::mt19937_64 random(29);
    std::uniform_int_distribution<int> degree(0, 6);
    std::normal_distribution<double> noise(0.0, 1.0);
    const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    const double pans[4] = {0.2, 0.4, 0.6, 0.8};
    const auto noteLength = static_cast<std::size_t>(0.5 * rate);
    std::vector<double> pitches(4);
    OnePole hatFilter = PoleAt(6000.0, rate);
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        const std::size_t inNote = frame % noteLength;
        if (inNote == 0) {
            for (int voice = 0; voice < 4; ++voice) {
                const int semitone = scale[degree(random)] + 12 * (voice - 1);
                pitches[static_cast<std::size_t>(voice)] = 220.0 * std::pow(2.0, semitone / 12.0);
            }
        }
        const double time = static_cast<double>(frame) / rate;
        const double noteTime = static_cast<double>(inNote) / rate;
        const double envelope = std::min(1.0, noteTime / 0.01) * std::exp(-noteTime * 3.0);
        double left = 0.0;
        double right = 0.0;
        for (int voice = 0; voice < 4; ++voice) {
            const double hertz = pitches[static_cast<std::size_t>(voice)];
            double value = 0.0;
            for (int harmonic = 1; harmonic <= 8 && harmonic * hertz < 16000.0; ++harmonic) {
                value += std::sin(kTwoPi * harmonic * hertz * time) / (harmonic * harmonic);
            }
            left += value * envelope * (1.0 - pans[voice]);
            right += value * envelope * pans[voice];
        }
        const double kick = 2.0 * std::sin(kTwoPi * 55.0 * noteTime) * std::exp(-noteTime * 12.0);
        const double hatTime = std::fmod(time, 0.25);
        const double hat = 0.5 * hatFilter.HighPass(noise(random)) * std::exp(-hatTime / 0.03);
        const double swell = std::pow(10.0, 6.0 * std::sin(kTwoPi * time / 20.0) / 20.0);
        sound.samples[2 * frame] = swell * (left + kick + hat);
        sound.samples[2 * frame + 1] = swell * (right + kick + 0.8 * hat);
    }
    return sound;
}

// The music pushed into a soft saturation, as mastered for loudness.
Sound Dense(int rate, double seconds) {
    Sound sound = Music(rate, seconds);
    ScaleToPeak(sound, 0.0);
    for (double& sample : sound.samples) sample = kFullScale * std::tanh(4.0 * sample / kFullScale);
    return sound;
}

// Two tones at -7 dBFS together, with every 97th sample moved to the nearest
// value exactly halfway between two 16-bit steps; float files also get
// values past full scale, which must be clipped, not wrapped.
Sound Detail(int rate, double seconds, SampleFormat format) {
    Sound sound = Silence(rate, seconds);
    const double amplitude = Amplitude(-13.0);
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        const double time = static_cast<double>(frame) / rate;
        for (int channel = 0; channel < 2; ++channel) {
            double value =
                amplitude * (std::sin(kTwoPi * (441.3 + 200.0 * channel) * time) + std::sin(kTwoPi * 3001.7 * time));
            if (frame % 97 == 0) value = std::floor(value) + 0.5;
            sound.samples[2 * frame + static_cast<std::size_t>(channel)] = value;
        }
    }
    if (format == SampleFormat::Float32) {
        const double beyond[] = {1.5 * kFullScale, -1.5 * kFullScale, -kFullScale, kFullScale, 40000.0};
        for (std::size_t i = 0; i < std::size(beyond); ++i) sound.samples[1000 * (i + 1)] = beyond[i];
    }
    return sound;
}

// Each channel its own tone and noise at about -12 dBFS, so that a channel
// taken with the wrong role or coefficient shows in the downmix.
Sound Surround(int rate, double seconds, const bench::Layout& layout) {
    const int channels = static_cast<int>(layout.speakers.size());
    Sound sound = Silence(rate, seconds, channels);
    std::mt19937_64 random(41);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double amplitude = Amplitude(-14.0);
    for (std::size_t frame = 0; frame < sound.Frames(); ++frame) {
        const double time = static_cast<double>(frame) / rate;
        for (int channel = 0; channel < channels; ++channel) {
            const double hertz = 300.0 * (channel + 1) + 17.0;
            sound.samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] =
                amplitude * (std::sin(kTwoPi * hertz * time) + 0.1 * noise(random));
        }
    }
    return sound;
}

int Usage() {
    std::fputs("usage: bench-signal KIND OUT RATE SECONDS ... (see the head of bench/signals.cpp)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return Usage();
    const std::string kind = argv[1];
    const std::string output = argv[2];
    const int rate = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const std::vector<std::string> rest(argv + 5, argv + argc);
    const auto needs = [&](std::size_t count) {
        if (rest.size() != count) throw std::runtime_error("bench-signal " + kind + ": wrong number of arguments");
    };
    try {
        // Material with a peak and a format: made in float, scaled, then put on the format's grid.
        const std::map<std::string, std::function<Sound()>> material = {
            {"speech", [&] { return Speech(rate, seconds); }},
            {"music", [&] { return Music(rate, seconds); }},
            {"dense", [&] { return Dense(rate, seconds); }},
        };
        if (kind == "tone") {
            needs(3);
            const SampleFormat format = bench::ParseSampleFormat(rest[2]);
            Sound sound = Tone(rate, seconds, std::atof(rest[0].c_str()), std::atof(rest[1].c_str()));
            Quantise(sound, format, true, 1);
            bench::WriteSound(output, sound, format);
        } else if (kind == "clicks") {
            needs(1);
            bench::WriteSound(output, Clicks(rate, seconds, std::atof(rest[0].c_str())), SampleFormat::Int16);
        } else if (kind == "bursts") {
            needs(0);
            bench::WriteSound(output, Bursts(rate, seconds), SampleFormat::Float32);
        } else if (material.count(kind) != 0) {
            needs(2);
            const SampleFormat format = bench::ParseSampleFormat(rest[1]);
            Sound sound = material.at(kind)();
            ScaleToPeak(sound, std::atof(rest[0].c_str()));
            Quantise(sound, format, true, 2);
            bench::WriteSound(output, sound, format);
        } else if (kind == "detail") {
            needs(1);
            const SampleFormat format = bench::ParseSampleFormat(rest[0]);
            Sound sound = Detail(rate, seconds, format);
            Quantise(sound, format, false, 0);
            bench::WriteSound(output, sound, format);
        } else if (kind == "surround") {
            needs(1);
            const bench::Layout& layout = bench::FindLayout(rest[0]);
            Sound sound = Surround(rate, seconds, layout);
            Quantise(sound, SampleFormat::Int16, true, 3);
            bench::WriteSound(output, sound, SampleFormat::Int16, layout.channelMap);
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-signal: %s\n", error.what());
        return 1;
    }
    return 0;
}
