// Band-limited resampling and keeping the pitch: how clean a tone comes
// out, where events land and how long the output is, against the linear
// interpolation.
#include "dsp/speed_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/number_text.h"
#include "conversion.h"
#include "signal_analysis.h"
#include "wav_fixture.h"

namespace {

struct Change {
    const char* rate = nullptr;  // output rate, or none
    const char* fps = nullptr;   // "IN:OUT", or none
    bool highQuality = false;
    bool keepPitch = false;
};

ConversionSettings SettingsFor(const Change& change) {
    ConversionSettings settings;
    if (change.rate) {
        settings.modifySampling = true;
        settings.outputRate = ParseIntegerText(change.rate);
    }
    if (change.fps) {
        const std::string fps = change.fps;
        settings.modifyFrame = true;
        settings.inputFps = ParseRealText(fps.substr(0, fps.find(':')));
        settings.outputFps = ParseRealText(fps.substr(fps.find(':') + 1));
    }
    settings.highQuality = change.highQuality;
    settings.keepPitch = change.keepPitch;
    // Float output, so that only the resampling shows.
    settings.outputFormat = OutputSampleFormat::Float32;
    return settings;
}

analysis::Signal ConvertSignal(const TempFolder& folder, const std::string& input, const Change& change) {
    SilentHost host;
    const std::string output = folder / "out.wav";
    EXPECT_NO_THROW(ConvertFile(input, output, SettingsFor(change), {}, host));
    return analysis::ReadSignal(output);
}

std::vector<double> Stereo(const std::vector<double>& mono) {
    std::vector<double> samples;
    for (double sample : mono) {
        samples.push_back(sample);
        samples.push_back(sample);
    }
    return samples;
}

TEST(HighQuality, LeavesNoSpuriousProductWhereLinearInterpolationDoes) {
    struct Case {
        const char* name;
        int inputRate;
        double tone;
        Change change;
    };
    const Case cases[] = {
        {"10 kHz, 44.1 to 48 kHz", 44100, 10000, {"48000"}},
        {"15 kHz, 48 to 44.1 kHz", 48000, 15000, {"44100"}},
        {"19 kHz, 25 to 23.976 fps", 48000, 19000, {nullptr, "25:23.976"}},
        {"5 kHz, 44.1 to 48 kHz and 23.976 to 25 fps", 44100, 5000, {"48000", "23.976:25"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder / "tone.wav";
        analysis::WriteFloatWave(input, c.inputRate, 2,
                                 Stereo(analysis::Sine(c.tone, c.inputRate, 3 * 65536, 29000.0)));
        Change linear = c.change;
        Change band = c.change;
        band.highQuality = true;
        const analysis::Signal plain = ConvertSignal(folder, input, linear);
        const analysis::Signal clean = ConvertSignal(folder, input, band);
        ASSERT_EQ(clean.channel[0].size(), plain.channel[0].size()) << "the linear path's length";
        const double toneOut = c.tone * (c.change.fps && std::string(c.change.fps) == "25:23.976" ? 23.976 / 25
                                         : c.change.fps                                           ? 25 / 23.976
                                                                                                  : 1.0);
        EXPECT_GT(analysis::WorstSpurDbc(plain.channel[0], 65536, 65536, plain.sampleRate, toneOut), -60.0);
        EXPECT_LT(analysis::WorstSpurDbc(clean.channel[0], 65536, 65536, clean.sampleRate, toneOut), -100.0);
        // Flat: the tone keeps its level (within 0.1 dB), where the linear
        // interpolation loses some of it.
        EXPECT_NEAR(20.0 * std::log10(analysis::AmplitudeAt(clean.channel[0], 65536, 65536, clean.sampleRate, toneOut) /
                                      29000.0),
                    0.0, 0.1);
    }
}

// A click lands where the linear interpolation puts it, and the output is
// as long: the resampler's delay is taken out and its tail flushed.
TEST(HighQuality, IsAlignedWithTheLinearPathAndAsLong) {
    TempFolder folder;
    for (const Change& change : {Change{"48000"}, Change{"44100", "25:23.976"}, Change{"32000", "23.976:25"}}) {
        SCOPED_TRACE(std::string(change.rate) + (change.fps ? std::string(" ") + change.fps : ""));
        std::vector<double> samples(2 * 50000, 0.0);
        samples[2 * 20000] = samples[2 * 20000 + 1] = 30000.0;
        const std::string input = folder / "click.wav";
        analysis::WriteFloatWave(input, 44100, 2, samples);
        Change band = change;
        band.highQuality = true;
        const analysis::Signal plain = ConvertSignal(folder, input, change);
        const analysis::Signal clean = ConvertSignal(folder, input, band);
        ASSERT_EQ(clean.channel[0].size(), plain.channel[0].size());
        const auto peakOf = [](const std::vector<double>& channel) {
            return std::max_element(channel.begin(), channel.end()) - channel.begin();
        };
        EXPECT_NEAR(peakOf(clean.channel[0]), peakOf(plain.channel[0]), 1);
    }
}

// Boxes ticked with nothing to act on leave the classic conversion as it is,
// compression and gains included.
TEST(HighQuality, WithNothingToChangeIsTheClassicConversion) {
    TempFolder folder;
    std::vector<fixture::Frame> frames;
    for (int i = 0; i < 1000; ++i)
        frames.push_back({static_cast<std::int16_t>(i * 37 - 20000), static_cast<std::int16_t>(-i)});
    frames[5] = {-32768, 32767};
    const std::string input = fixture::WriteWav(folder, "in.wav", {}, frames);
    ConversionSettings classic;
    classic.modifyVolume = true;
    classic.lockLR = true;
    classic.percentLR = 150.0;
    classic.compress = true;
    classic.compressDb = 15;
    classic.modifySampling = true;
    classic.outputRate = 44100;  // the input's own rate: step 1
    ConversionSettings ticked = classic;
    ticked.highQuality = true;
    ticked.keepPitch = true;  // the frame-rate change is off
    SilentHost host;
    ConvertFile(input, folder / "ticked.wav", ticked, {}, host);
    ConvertFile(input, folder / "plain.wav", classic, {}, host);
    EXPECT_EQ(fixture::ReadBytes(folder.Path("ticked.wav")), fixture::ReadBytes(folder.Path("plain.wav")));
}

TEST(KeepPitch, ChangesTheSpeedButNotThePitch) {
    TempFolder folder;
    const std::string input = folder / "tone.wav";
    analysis::WriteFloatWave(input, 48000, 2, Stereo(analysis::Sine(997.0, 48000, 10 * 48000, 16000.0)));
    for (const char* fps : {"25:23.976", "23.976:25"}) {
        SCOPED_TRACE(fps);
        const analysis::Signal plain = ConvertSignal(folder, input, {nullptr, fps});
        const analysis::Signal kept = ConvertSignal(folder, input, {"44100", fps, false, true});
        const analysis::Signal linear = ConvertSignal(folder, input, {"44100", fps});
        EXPECT_EQ(kept.sampleRate, 44100);
        EXPECT_NEAR(static_cast<double>(kept.channel[0].size()), static_cast<double>(linear.channel[0].size()),
                    0.0005 * static_cast<double>(linear.channel[0].size()));
        const std::size_t middle = kept.channel[0].size() / 2 - 65536;
        EXPECT_NEAR(analysis::PeakFrequency(kept.channel[0], middle, 131072, kept.sampleRate), 997.0, 0.5);
        EXPECT_LT(analysis::WorstSpurDbc(kept.channel[0], middle, 131072, kept.sampleRate, 997.0), -50.0);
        // The linear path changes the pitch with the speed.
        const double shifted = analysis::PeakFrequency(plain.channel[0], 65536, 131072, plain.sampleRate);
        EXPECT_GT(std::fabs(shifted - 997.0), 30.0);
    }
}

TEST(KeepPitch, EventsStayInSyncWithTheLinearPath) {
    TempFolder folder;
    // Clicks over a quiet tone, one second apart.
    std::vector<double> mono = analysis::Sine(440.0, 48000, 6 * 48000, 1000.0);
    for (std::size_t second = 1; second <= 5; ++second) {
        for (std::size_t i = 0; i < 48; ++i)
            mono[second * 48000 + i] += 20000.0 * std::exp(-static_cast<double>(i) / 8.0);
    }
    const std::string input = folder / "clicks.wav";
    analysis::WriteFloatWave(input, 48000, 2, Stereo(mono));
    const analysis::Signal linear = ConvertSignal(folder, input, {nullptr, "25:23.976"});
    const analysis::Signal kept = ConvertSignal(folder, input, {nullptr, "25:23.976", false, true});
    ASSERT_EQ(kept.channel[0].size(), linear.channel[0].size());
    for (std::size_t second = 1; second <= 5; ++second) {
        // Where each click's loudest sample lies, within 100 ms of its place.
        const auto loudestNear = [&](const std::vector<double>& channel) {
            const auto centre = static_cast<std::size_t>(static_cast<double>(second * 48000) * 25.0 / 23.976);
            const auto from = channel.begin() + static_cast<std::ptrdiff_t>(centre - 4800);
            const auto to = channel.begin() + static_cast<std::ptrdiff_t>(centre + 4800);
            return std::max_element(from, to, [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
                   channel.begin();
        };
        EXPECT_NEAR(loudestNear(kept.channel[0]), loudestNear(linear.channel[0]), 0.002 * 48000) << second;
    }
}

// A click at the very start comes out as loud as the same click later on:
// the stretcher's start does not cut the first event.
TEST(KeepPitch, TheFirstClickComesOutAsLoudAsALaterOne) {
    TempFolder folder;
    // 1 ms of 2 kHz under a Hann window, at 0 s and at 1.5 s.
    const std::size_t later = 72000;
    std::vector<double> mono(3 * 48000, 0.0);
    for (std::size_t at : {std::size_t{0}, later}) {
        for (std::size_t i = 0; i < 48; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 48.0);
            mono[at + i] =
                29000.0 * window * std::sin(2.0 * std::numbers::pi * 2000.0 * static_cast<double>(i) / 48000.0);
        }
    }
    const std::string input = folder / "clicks.wav";
    analysis::WriteFloatWave(input, 48000, 2, Stereo(mono));
    for (const char* fps : {"25:23.976", "23.976:25"}) {
        SCOPED_TRACE(fps);
        const std::string text = fps;
        const double timeRatio = std::stod(text.substr(0, text.find(':'))) / std::stod(text.substr(text.find(':') + 1));
        const analysis::Signal kept = ConvertSignal(folder, input, {nullptr, fps, false, true});
        // The loudest sample within 100 ms of where a click belongs.
        const auto peakNear = [&](std::size_t inputFrame) {
            const std::vector<double>& left = kept.channel[0];
            const auto centre = static_cast<std::size_t>(static_cast<double>(inputFrame) * timeRatio);
            double peak = 0.0;
            for (std::size_t i = centre > 4800 ? centre - 4800 : 0; i < centre + 4800; ++i)
                peak = std::max(peak, std::fabs(left[i]));
            return peak;
        };
        EXPECT_NEAR(20.0 * std::log10(peakNear(0) / peakNear(later)), 0.0, 1.0)
            << "first " << peakNear(0) << ", later " << peakNear(later);
    }
}

TEST(LinearOutputFrames, CountsAsTheRunDoes) {
    EXPECT_EQ(LinearOutputFrames(6, 3.0), 3u);  // frames 1 and 4, then the end-of-file frame
    EXPECT_EQ(LinearOutputFrames(4, 0.5), 7u);  // no end-of-file frame
    EXPECT_EQ(LinearOutputFrames(32768, 0.25), 131069u);
    EXPECT_EQ(LinearOutputFrames(0, 1.0), 0u);
    EXPECT_EQ(LinearOutputFrames(0, 3.0), 1u);  // a silent end-of-file frame, as the run makes it
}

}  // namespace
