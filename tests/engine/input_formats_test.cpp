// Every input people have: each format and channel layout read, 16-bit
// content on the classic path byte for byte, more bits dithered or rounded
// to 16, the downmix, kept channels, and the inputs nothing reads.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/errors.h"
#include "conversion.h"
#include "io/audio_input.h"
#include "peak_scan.h"
#include "wav_fixture.h"

using fixture::ErrorOf;
using fixture::Frame;

namespace {

// Writes interleaved samples with libsndfile. Integers are given at full
// 32-bit scale (a 16-bit sample shifted up by 16 bits), so that every
// format keeps exactly the bits it holds.
std::string WriteSoundFile(const TempFolder& folder, const std::string& name, int format, int channels,
                           const std::vector<std::int32_t>& samples, int rate = 44100) {
    const std::string path = folder / name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // EXPECT is used instead of ASSERT because ASSERT needs a void function. On failure the path
    // is still returned, and the caller fails later on the missing file.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    // libsndfile counts frames, so the sample count is divided by the channels: 6 samples in 2
    // channels write 3 frames.
    sf_writef_int(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
    return path;
}

std::string WriteFloatFile(const TempFolder& folder, const std::string& name, int format, int channels,
                           const std::vector<double>& samples) {
    const std::string path = folder / name;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    // Values past full scale are written as they are.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf_writef_double(file, samples.data(),
                     static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
    return path;
}

// A 16-bit WAV of any channel count: WAVE_FORMAT_EXTENSIBLE with `mask`, or
// the plain header without a mask when `mask` is 0.
std::string WriteMultichannelWave(const TempFolder& folder, const std::string& name, int channels, std::uint32_t mask,
                                  const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    // Each value goes out low byte first, count bytes long: put(0xFFFE, 2) appends FE FF, as the
    // little-endian RIFF format needs.
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto tag = [&](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
    const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
    const bool extensible = mask != 0;
    tag("RIFF");
    // The RIFF size counts everything after its own eight bytes: "WAVE" is 4, the fmt chunk header
    // 8, its body 16 or 40, and the data chunk header 8. That gives 36 or 60, plus the data.
    put((extensible ? 60 : 36) + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(extensible ? 40 : 16, 4);
    // Format tag 1 is plain PCM, and 0xFFFE marks the extensible header that carries a channel
    // mask.
    put(extensible ? 0xFFFE : 1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(44100, 4);
    // The byte rate is the rate times two bytes times the channels, 529200 for six channels. The
    // block align that follows is the bytes of one frame.
    put(44100u * 2 * static_cast<std::uint32_t>(channels), 4);
    put(2 * static_cast<std::uint32_t>(channels), 2);
    put(16, 2);
    if (extensible) {
        // The extension size 22 covers the fields that follow: valid bits (2), the mask (4) and
        // the 16-byte subformat. That makes the fmt body 40 bytes and the whole header 68.
        put(22, 2);
        put(16, 2);
        put(mask, 4);
        const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        bytes.insert(bytes.end(), pcm, pcm + 16);
    }
    tag("data");
    put(dataBytes, 4);
    // The cast to uint16 keeps the two's complement bits, so -1 is written as FF FF.
    for (std::int16_t sample : samples) put(static_cast<std::uint16_t>(sample), 2);
    fixture::WriteBytes(folder / name, bytes);
    return folder / name;
}

std::vector<std::int32_t> Shifted(const std::vector<Frame>& frames, int shift, bool mono = false) {
    std::vector<std::int32_t> samples;
    for (const Frame& frame : frames) {
        // Multiplying by 1 << shift, rather than shifting the value, keeps negative samples well
        // defined. At shift 16 the extremes -32768 and 32767 become -2147483648 and 2147418112,
        // both inside int32.
        samples.push_back(static_cast<std::int32_t>(frame.left) * (1 << shift));
        // A mono input takes only the left channel.
        if (!mono) samples.push_back(static_cast<std::int32_t>(frame.right) * (1 << shift));
    }
    return samples;
}

std::vector<Frame> Noise(std::size_t count, std::uint32_t seed, int step = 1) {
    // A fixed seed gives the same frames on each run, so a failure repeats.
    std::mt19937 random(seed);
    // Drawing from the range divided by step and multiplying back makes every value a multiple of
    // step. Step 256 gives -32768 to 32512, with the low 8 bits zero.
    std::uniform_int_distribution<int> sample(-32768 / step, 32767 / step);
    std::vector<Frame> frames(count);
    for (Frame& frame : frames) {
        frame = {static_cast<std::int16_t>(sample(random) * step), static_cast<std::int16_t>(sample(random) * step)};
    }
    return frames;
}

// Normalise, compress, change rate and speed: every stage of the classic path.
ConversionSettings EveryStage() {
    ConversionSettings settings;
    settings.modifyVolume = true;
    settings.normalise = true;
    settings.lockLR = true;
    settings.percentLR = 90.0;
    settings.compress = true;
    settings.compressDb = 10;
    settings.modifySampling = true;
    settings.outputRate = 48000;
    settings.modifyFrame = true;
    settings.inputFps = 25.0;
    settings.outputFps = 23.976;
    return settings;
}

std::vector<std::uint8_t> Converted(const std::string& input, const std::string& output,
                                    const ConversionSettings& settings) {
    PeakLevels peaks;
    SilentHost host;
    // Peaks are scanned only when the settings normalise; otherwise the empty levels are passed
    // on.
    if (settings.modifyVolume && settings.normalise) ScanPeaks(input, settings, peaks, host);
    // A throwing conversion is recorded as a failure, but the output is still read and returned
    // for the comparison.
    EXPECT_NO_THROW(ConvertFile(input, output, settings, peaks, host));
    return fixture::ReadBytes(output);
}

// The samples of a 16-bit stereo WAV the engine wrote.
std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& bytes, std::size_t headerBytes = 44) {
    // Everything past the header is taken as 16-bit samples, and an odd last byte is dropped.
    std::vector<std::int16_t> samples((bytes.size() - headerBytes) / 2);
    std::memcpy(samples.data(), bytes.data() + headerBytes, samples.size() * 2);
    return samples;
}

// Each format holding 16 bits or fewer must give exactly the bytes of a plain 16-bit WAV with the
// same frames. This is checked once with default settings and once with every stage on.
TEST(InputFormats, SixteenBitContentGivesTheClassicBytes) {
    const std::vector<Frame> frames = Noise(3000, 7);
    const std::vector<Frame> byteSteps = Noise(3000, 8, 256);  // what 8 bits can hold
    std::vector<Frame> mono = frames;
    // A mono input is expected to come out as the same sample on both channels, so the reference
    // copies left into right.
    for (Frame& frame : mono) frame.right = frame.left;
    struct Case {
        const char* name;
        int format;
        const std::vector<Frame>& frames;
        bool mono;
    };
    const Case cases[] = {
        {"AIFF 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, frames, false},
        {"AIFC 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, frames, false},
        {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, frames, false},
        {"Wave64 16-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_16, frames, false},
        {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, frames, false},
        {"CAF 16-bit", SF_FORMAT_CAF | SF_FORMAT_PCM_16, frames, false},
        {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, byteSteps, false},
        {"AIFF 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, byteSteps, false},
        {"WAV mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono, true},
        {"FLAC mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, mono, true},
    };
    TempFolder folder;
    for (const ConversionSettings& settings : {ConversionSettings{}, EveryStage()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The reference is written again for each case because the cases hold different
            // frames.
            const std::string reference = fixture::WriteWav(folder, "reference.wav", {}, c.frames);
            const std::string input =
                WriteSoundFile(folder, "input", c.format, c.mono ? 1 : 2, Shifted(c.frames, 16, c.mono));
            EXPECT_EQ(Converted(input, folder / "out.wav", settings),
                      Converted(reference, folder / "expected.wav", settings));
        }
    }
}

TEST(InputFormats, MoreThanSixteenBitsAreDitheredOnceOrRounded) {
    TempFolder folder;
    std::mt19937 random(3);
    // Levels stay within ±0.9, so no value reaches full scale and clipping does not enter the
    // comparison.
    std::uniform_real_distribution<double> level(-0.9, 0.9);
    // 40000 stereo frames give 80000 values, enough samples for the mean and RMS checks below.
    std::vector<double> values(2 * 40000);
    for (double& value : values) value = level(random);
    // Values as the files hold them: 24 bits, 32 bits, float, double.
    std::vector<std::int32_t> as24;
    // Scaling by 2^23 and rounding gives the 24-bit sample, and multiplying by 256 puts it at full
    // 32-bit scale. For example, 0.5 becomes 4194304 and then 1073741824.
    for (double value : values) as24.push_back(static_cast<std::int32_t>(std::lround(value * 8388608.0)) * 256);
    struct Case {
        const char* name;
        std::string file;
        double scale;  // the file's own sample to 16-bit scale
        std::vector<double> exact;
    };
    std::vector<double> exact24;
    // Dividing the 32-bit sample by 65536 gives its exact value at 16-bit scale with the fraction
    // kept: 1073741824 becomes 16384.0.
    for (std::int32_t sample : as24) exact24.push_back(sample / 65536.0);
    std::vector<double> exactFloat;
    // Float files hold only float precision, so the value is rounded to float before scaling.
    for (double value : values) exactFloat.push_back(static_cast<float>(value) * 32768.0);
    std::vector<double> exactDouble;
    for (double value : values) exactDouble.push_back(value * 32768.0);
    const std::vector<Case> cases = {
        {"WAV 24-bit", WriteSoundFile(folder, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, as24), 1, exact24},
        {"FLAC 24-bit", WriteSoundFile(folder, "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, as24), 1, exact24},
        {"AIFF 24-bit", WriteSoundFile(folder, "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, as24), 1, exact24},
        {"WAV 32-bit", WriteSoundFile(folder, "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, as24), 1, exact24},
        {"WAV float", WriteFloatFile(folder, "e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, values), 1, exactFloat},
        {"WAV double", WriteFloatFile(folder, "f.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, values), 1, exactDouble},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSettings rounded;
        rounded.dither = false;
        // Without dither, every sample must be the exact value rounded to the nearest integer,
        // which nearbyint gives under the default rounding mode.
        const std::vector<std::int16_t> plain = Samples16(Converted(c.file, folder / "plain.wav", rounded));
        ASSERT_EQ(plain.size(), c.exact.size());
        // ASSERT stops at the first mismatch and prints its index, instead of reporting up to
        // 80000 failures.
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], std::nearbyint(c.exact[i])) << i;

        // Empty settings leave dither on, so the same file is converted again to measure the noise
        // the dither adds.
        const std::vector<std::int16_t> dithered = Samples16(Converted(c.file, folder / "dithered.wav", {}));
        ASSERT_EQ(dithered.size(), c.exact.size());
        double sum = 0.0;
        double squares = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < dithered.size(); ++i) {
            const double error = dithered[i] - c.exact[i];
            sum += error;
            squares += error * error;
            worst = std::max(worst, std::fabs(error));
        }
        const auto count = static_cast<double>(dithered.size());
        // Rounding is off by at most 0.5 and 1 LSB TPDF by at most 1, so no sample may be off by
        // more than 1.5.
        EXPECT_LE(worst, 1.5);
        // A zero mean shows the dither adds no bias. The RMS check also tells one dither pass from
        // two: a second 1/6 would give sqrt(5/12), about 0.65 LSB.
        EXPECT_NEAR(sum / count, 0.0, 0.01);
        // 1 LSB TPDF (1/6) and the rounding it spreads (1/12): 0.5 LSB RMS.
        EXPECT_NEAR(std::sqrt(squares / count), 0.5, 0.01);
    }
}

TEST(InputFormats, TwentyFourBitAndFloatOutputKeepWhatTheyCan) {
    TempFolder folder;
    // These are the extremes of 24 bits, 8388607 and -8388608, plus small and zero values, all at
    // full 32-bit scale.
    const std::vector<std::int32_t> as24 = {8388607 * 256, -8388608 * 256, 12345 * 256, -1 * 256, 0, 77 * 256};
    const std::string input = WriteSoundFile(folder, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, as24);
    ConversionSettings bits24;
    bits24.outputFormat = OutputSampleFormat::Int24;
    const std::vector<std::uint8_t> out24 = Converted(input, folder / "out24.wav", bits24);
    // The size is a 44-byte header plus three bytes for each of the six samples, 62 bytes in all.
    ASSERT_EQ(out24.size(), 44u + 3 * as24.size());
    for (std::size_t i = 0; i < as24.size(); ++i) {
        // The three little-endian bytes fill the top 24 bits of an int32, and the right shift by 8
        // brings them down with their sign. For example, FF FF 7F gives 0x7FFFFF00 and then
        // 8388607.
        const std::int32_t sample =
            static_cast<std::int32_t>(out24[44 + 3 * i] << 8 | out24[45 + 3 * i] << 16 | out24[46 + 3 * i] << 24) >> 8;
        // -8388608 is clipped to -8388607, as -32768 is on the 16-bit path.
        EXPECT_EQ(sample, std::max(as24[i] / 256, -8388607)) << i;
    }

    // 1.5 and -2.0 lie past full scale and 1e-7 is tiny, to show that float output neither clips
    // nor flushes them.
    const std::vector<double> values = {0.5, -0.25, 1.5, -2.0, 1e-7, 0.0};
    const std::string floats = WriteFloatFile(folder, "in-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, values);
    ConversionSettings asFloat;
    asFloat.outputFormat = OutputSampleFormat::Float32;
    const std::vector<std::uint8_t> outFloat = Converted(floats, folder / "out-float.wav", asFloat);
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "out-float.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The output must be a float WAV, not converted back to integers.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> read(values.size());
    // Three frames of two channels read all six values.
    sf_readf_float(file, read.data(), 3);
    sf_close(file);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read[i], static_cast<float>(values[i])) << i;

    // To 16 bits, past full scale is clipped, never wrapped.
    ConversionSettings rounded;
    // With rounding, 0.5 and -0.25 times 32768 give 16384 and -8192. 1.5 and -2.0 clip to 32767
    // and -32767, and 1e-7 gives about 0.003, which rounds to 0.
    rounded.dither = false;
    EXPECT_EQ(Samples16(Converted(floats, folder / "out16.wav", rounded)),
              (std::vector<std::int16_t>{16384, -8192, 32767, -32767, 0, 0}));
}

// L' = (L + c C + s Ls) / (1 + c + s), R' likewise, rounded; the low
// frequencies left out.
TEST(InputFormats, SurroundIsDownmixedAfterBs775) {
    // c = 10^(-3/20), about 0.708, is the -3 dB weight; the surround weight is the same here.
    const double c = std::pow(10.0, -3.0 / 20.0);
    const double s = c;
    // One frame of each layout, in the WAV order of its channels.
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::vector<std::int32_t> frame;
        double centre, surround;
        double left, right;
    };
    // In quad, left is (1000 + 0.708·3000)/1.708, about 1829, and right is (2000 -
    // 0.708·4000)/1.708, about -487. The 30000 in the 5.1 frames sits in the slot both formulas
    // leave out, so any leak of it would show at once. In the 5.1 left, centre and left surround
    // cancel, giving 1000/2.416, about 414.
    const Case cases[] = {
        {"quad", 0x33, {1000, 2000, 3000, -4000}, c, s, (1000 + s * 3000) / (1 + s), (2000 - s * 4000) / (1 + s)},
        {"5.1",
         0x3F,
         {1000, 2000, 3000, 30000, -3000, 500},
         c,
         s,
         (1000 + c * 3000 - s * 3000) / (1 + c + s),
         (2000 + c * 3000 + s * 500) / (1 + c + s)},
        {"5.1 with side channels",
         0x60F,
         {1000, 2000, 3000, 30000, -3000, 500},
         c,
         s,
         (1000 + c * 3000 - s * 3000) / (1 + c + s),
         (2000 + c * 3000 + s * 500) / (1 + c + s)},
        {"7.1",
         0x63F,
         {1000, 2000, 3000, 30000, -3000, 500, 700, -900},
         c,
         s,
         (1000 + c * 3000 - s * 3000 + s * 700) / (1 + c + 2 * s),
         (2000 + c * 3000 + s * 500 - s * 900) / (1 + c + 2 * s)},
        {"5.1 at 0 and -6 dB",
         0x3F,
         {1000, 2000, 3000, 30000, -3000, 500},
         1.0,
         std::pow(10.0, -6.0 / 20.0),
         (1000 + 3000 - std::pow(10.0, -0.3) * 3000) / (2 + std::pow(10.0, -0.3)),
         (2000 + 3000 + std::pow(10.0, -0.3) * 500) / (2 + std::pow(10.0, -0.3))},
        {"5.1 in the WAV order, without a mask",
         0,
         {1000, 2000, 3000, 30000, -3000, 500},
         c,
         s,
         (1000 + c * 3000 - s * 3000) / (1 + c + s),
         (2000 + c * 3000 + s * 500) / (1 + c + s)},
        {"loud channels do not clip", 0x3F, {32767, 32767, 32767, 32767, 32767, 32767}, c, s, 32767, 32767},
    };
    TempFolder folder;
    // The loud case holds because each output is a weighted mean: with every channel at 32767 the
    // weights cancel and the result stays 32767. The case without a mask expects the same as 5.1,
    // so the channel order alone places the channels.
    for (const Case& layout : cases) {
        SCOPED_TRACE(layout.name);
        const int channels = static_cast<int>(layout.frame.size());
        const std::vector<std::int16_t> samples(layout.frame.begin(), layout.frame.end());
        const std::string input = WriteMultichannelWave(folder, "in.wav", channels, layout.mask, samples);
        ConversionSettings settings;
        // The weights go in as decibels: 20·log10 of 0.708 gives back -3, and of 1.0 gives 0.
        settings.centreDb = 20.0 * std::log10(layout.centre);
        settings.surroundDb = 20.0 * std::log10(layout.surround);
        const std::vector<std::int16_t> out = Samples16(Converted(input, folder / "out.wav", settings));
        // One frame in gives one stereo frame out, two samples.
        ASSERT_EQ(out.size(), 2u);
        // A tolerance of 1 allows for the rounding to integers.
        EXPECT_NEAR(out[0], layout.left, 1.0);
        EXPECT_NEAR(out[1], layout.right, 1.0);
    }
}

TEST(InputFormats, KeptChannelsStayWithTheirMask) {
    TempFolder folder;
    const std::vector<std::int32_t> frame = {1000, 2000, 3000, 4000, -3000, 500};
    std::vector<std::int32_t> samples;
    for (int repeat = 0; repeat < 3; ++repeat) {
        // Multiplying by 65536 puts each 16-bit value at 32-bit scale, and three identical frames
        // are written.
        for (std::int32_t sample : frame) samples.push_back(sample * 65536);
    }
    const std::string input = WriteSoundFile(folder, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, samples);
    ConversionSettings settings;
    settings.keepChannels = true;
    const std::vector<std::uint8_t> out = Converted(input, folder / "out.wav", settings);
    // The output must hold at least the 68-byte extensible header.
    ASSERT_GE(out.size(), 68u);
    // In that header the format tag sits at byte 20, the channel count at 22, and the mask at 40.
    // The mask follows the rate, byte rate, block align, bits, extension size and valid bits.
    EXPECT_EQ(out[20] | out[21] << 8, 0xFFFE) << "WAVE_FORMAT_EXTENSIBLE";
    EXPECT_EQ(out[22], 6);
    EXPECT_EQ(out[40] | out[41] << 8 | out[42] << 16 | out[43] << 24, 0x3F) << "the input's channel mask";
    // The samples start after the 68-byte header and must be the input's six channels unchanged,
    // in their order.
    const std::vector<std::int16_t> written = Samples16(out, 68);
    ASSERT_EQ(written.size(), samples.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], samples[i] / 65536) << i;

    // For a stereo input it changes nothing.
    const std::string stereo = fixture::WriteWav(folder, "stereo.wav", {}, Noise(100, 5));
    EXPECT_EQ(Converted(stereo, folder / "kept.wav", settings), Converted(stereo, folder / "plain.wav", {}));
}

TEST(InputFormats, WhatNothingReadsAndWhatBreaksOff) {
    TempFolder folder;
    SilentHost host;
    fixture::WriteBytes(folder.Path("text.wav"), std::vector<std::uint8_t>(100, 'x'));
    // Bytes that no reader accepts must fail as NotAudio, and no output file may be left behind.
    EXPECT_EQ(fixture::KindOf([&] { ConvertFile(folder / "text.wav", folder / "out.wav", {}, {}, host); }),
              ErrorKind::NotAudio);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out.wav")));

    // A FLAC file cut short: an error saying where, not a short output.
    const std::vector<Frame> frames = Noise(44100, 9);
    const std::string flac =
        WriteSoundFile(folder, "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Shifted(frames, 16));
    std::vector<std::uint8_t> bytes = fixture::ReadBytes(flac);
    // Cutting the file in half breaks the stream partway through its frames.
    bytes.resize(bytes.size() / 2);
    fixture::WriteBytes(flac, bytes);
    // An existing output is put in place, so the last check shows that a failed conversion leaves
    // its three bytes as they were.
    fixture::WriteBytes(folder.Path("out.wav"), {'o', 'l', 'd'});
    const std::string message = ErrorOf([&] { ConvertFile(flac, folder / "out.wav", {}, {}, host); });
    EXPECT_NE(message.find("The FLAC stream breaks off after"), std::string::npos) << message;
    EXPECT_NE(message.find("of 1.0 s"), std::string::npos) << message;
    EXPECT_EQ(fixture::ReadBytes(folder.Path("out.wav")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(InputFormats, TheOpenCommandSeesTheRateOfEveryFormat) {
    TempFolder folder;
    fixture::WavFields fields;
    fields.sampleRate = 32000;
    // The rate comes from the header of a plain WAV.
    EXPECT_EQ(ProbeSampleRate(fixture::WriteWav(folder, "a.wav", fields, {})), 32000);
    fields.waveFmt = "wavefmt";
    // With its waveFmt field changed, the file is not taken for a WAV, and the probe gives no rate
    // instead of an error.
    EXPECT_EQ(ProbeSampleRate(fixture::WriteWav(folder, "b.wav", fields, {})), std::nullopt);
    // FLAC and RF64 files report their rates through libsndfile as well, at 22050 and 96000.
    EXPECT_EQ(ProbeSampleRate(WriteSoundFile(folder, "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, {0, 0}, 22050)),
              22050);
    EXPECT_EQ(ProbeSampleRate(WriteSoundFile(folder, "d.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, {0, 0}, 96000)),
              96000);
    // 43 bytes fall one short of the 44-byte WAV header, so reading it runs past the end and
    // raises instead of giving no rate.
    fixture::WriteBytes(folder.Path("e.wav"), std::vector<std::uint8_t>(43, 'x'));
    EXPECT_EQ(ErrorOf([&] { ProbeSampleRate(folder / "e.wav"); }), messages::kReadBeyondEnd);
}

}  // namespace
