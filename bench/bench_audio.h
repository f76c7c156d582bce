// Reading and writing the benchmark's sound files through libsndfile, in one
// scale for every format: 32768 = full scale, so a 16-bit sample reads as its
// own integer value and a 24-bit one as a value with 8 bits of fraction.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

constexpr double kFullScale = 32768.0;

struct Sound {
    int sampleRate = 48000;
    int channels = 2;
    std::vector<double> samples;  // interleaved, 32768 = full scale

    std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    double At(std::size_t frame, int channel) const {
        return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
};

// The sample formats the benchmark writes.
enum class SampleFormat { Int16, Int24, Float32 };

inline SampleFormat ParseSampleFormat(const std::string& text) {
    if (text == "16") return SampleFormat::Int16;
    if (text == "24") return SampleFormat::Int24;
    if (text == "f32") return SampleFormat::Float32;
    throw std::runtime_error("'" + text + "': the sample format is 16, 24 or f32");
}

// Closes the file whatever happens to the caller.
class SoundFile {
public:
    SoundFile(const std::string& path, int mode, SF_INFO& info)
        : path_(path), handle_(sf_open(path.c_str(), mode, &info)) {
        if (handle_ == nullptr) throw std::runtime_error("'" + path + "': " + sf_strerror(nullptr));
    }
    ~SoundFile() {
        if (handle_ != nullptr) sf_close(handle_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return handle_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SNDFILE* handle_;
};

inline Sound ReadSound(const std::string& path) {
    SF_INFO info{};
    SoundFile file(path, SFM_READ, info);
    Sound sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    sound.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    // Integer formats read as doubles come out with 1.0 = full scale exactly
    // (the integer divided by a power of two); float formats as they are.
    const sf_count_t read = sf_readf_double(file.get(), sound.samples.data(), info.frames);
    if (read != info.frames) throw std::runtime_error("'" + path + "': the file ends early");
    for (double& sample : sound.samples) sample *= kFullScale;
    return sound;
}

// Writes `sound`, whose samples are already whole numbers of the format's
// step (1 for 16-bit, 1/256 for 24-bit) except for float output, so that
// the file holds exactly those values. `channelMap` (SF_CHANNEL_MAP_...) is
// written as a WAV channel mask when it is not empty.
inline void WriteSound(const std::string& path, const Sound& sound, SampleFormat format,
                       const std::vector<int>& channelMap = {}) {
    SF_INFO info{};
    info.samplerate = sound.sampleRate;
    info.channels = sound.channels;
    const int container = channelMap.empty() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX;
    switch (format) {
    case SampleFormat::Int16: info.format = container | SF_FORMAT_PCM_16; break;
    case SampleFormat::Int24: info.format = container | SF_FORMAT_PCM_24; break;
    case SampleFormat::Float32: info.format = container | SF_FORMAT_FLOAT; break;
    }
    SoundFile file(path, SFM_WRITE, info);
    if (!channelMap.empty() && sf_command(file.get(), SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                                          static_cast<int>(channelMap.size() * sizeof(int))) == SF_FALSE) {
        throw std::runtime_error("'" + path + "': the channel map was refused");
    }
    const auto frames = static_cast<sf_count_t>(sound.Frames());
    sf_count_t written = 0;
    if (format == SampleFormat::Float32) {
        std::vector<float> values(sound.samples.size());
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(sound.samples[i] / kFullScale);
        written = sf_writef_float(file.get(), values.data(), frames);
    } else {
        // The integer calls take the value left-aligned in 32 bits, so the
        // library has nothing to round.
        std::vector<int> values(sound.samples.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<int>(std::lround(sound.samples[i] * 65536.0));
        }
        written = sf_writef_int(file.get(), values.data(), frames);
    }
    if (written != frames) throw std::runtime_error("'" + path + "': " + sf_strerror(file.get()));
}

}  // namespace bench
