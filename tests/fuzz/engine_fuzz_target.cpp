// Fuzz target: arbitrary bytes as an input file, read by the header reader,
// by every input reader (WAV, libsndfile, libavformat) with track and sync
// options taken from the last byte, by the peak scan and by a conversion run
// with settings taken from the first bytes (bytes 0 to 7 are never tested by
// the WAV reader, so they can vary freely without making the file any less a
// WAV file).
//
// Beyond "no crash", it checks what the engine promises of every input (no
// more frames than asked for, an end, a report that adds up) and of every
// output it leaves: a canonical header whose sizes match the frames on disk
// (and the chunks after them).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "conversion.h"
#include "io/audio_input.h"
#include "io/wave_header.h"
#include "peak_scan.h"
#include "settings_texts.h"

namespace {

// One scratch folder for the whole process, removed when it ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sondrel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string File(const char* name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

const char* const kRates[] = {"48000", "44100",      "22050", "11025", "0",     "$BB80", "192000", "1",
                              "-8000", "2147483647", "x10",   "bad",   "12000", "16000", " 32000", "96000"};
const char* const kFrameRates[][2] = {{"25", "23.976"}, {"23.976", "25"},    {"0", "25"},   {"100", "1"},
                                      {"30", "29.97"},  {"1e300", "1e-300"}, {"-25", "25"}, {"25", "1e308"},
                                      {"24", "24"},     {"23,976", "25"},    {"25", ""},    {"1e-300", "1e300"}};
const char* const kPercents[] = {"90",    "100",   "150", "50",     "0",   "-100", "1e10", "1e300",
                                 "1e308", " 9e1 ", "abc", "1e-300", "200", "33.3", "1e14", "-1e15"};

template <typename T, std::size_t N>
const T& Pick(const T (&table)[N], std::uint8_t byte) {
    return table[byte % N];
}

SettingsTexts SettingsFrom(const std::uint8_t* data, std::size_t size) {
    std::uint8_t b[8] = {};
    for (std::size_t i = 0; i < 8 && i < size; ++i) b[i] = data[i];
    SettingsTexts texts;
    ConversionSettings& settings = texts.choices;
    settings.modifyVolume = b[0] & 1;
    settings.normalise = b[0] & 2;
    settings.lockLR = b[0] & 4;
    settings.compress = b[0] & 8;
    settings.modifySampling = b[0] & 16;
    settings.modifyFrame = b[0] & 32;
    settings.compressDb = b[1] % 21;
    texts.outputRate = Pick(kRates, b[2]);
    if (settings.modifyFrame) {
        texts.inputFps = Pick(kFrameRates, b[3])[0];
        texts.outputFps = Pick(kFrameRates, b[3])[1];
    }
    texts.percentLR = Pick(kPercents, b[4]);
    texts.percentR = Pick(kPercents, b[5]);
    return texts;
}

std::uint32_t U32At(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "engine fuzz target: %s\n", what);
    std::abort();
}

// Every output the engine leaves is a WAV of the frames on disk.
void CheckOutput(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 44) Fail("output shorter than its header");
    const std::uint32_t dataSize = U32At(bytes, 40);
    if (dataSize % 4 != 0) Fail("output data size is not whole frames");
    const std::size_t dataEnd = 44 + static_cast<std::size_t>(dataSize);
    if (bytes.size() < dataEnd) Fail("output shorter than its data size");
    if (U32At(bytes, 4) != bytes.size() - 8) Fail("output RIFF size differs from its length - 8");
    // What describes the input follows the samples, in whole chunks.
    std::size_t chunk = dataEnd;
    while (chunk + 8 <= bytes.size()) {
        const std::uint32_t size = U32At(bytes, chunk + 4);
        chunk += 8 + static_cast<std::size_t>(size) + size % 2;
    }
    if (chunk != bytes.size()) Fail("output chunks after the data do not end with the file");
    for (std::size_t at = 44; at + 1 < dataEnd; at += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
        if (sample == -32768) Fail("output holds -32768");
    }
}

// Track, delay and sync from the last byte: the first ones are a film's
// signature.
InputOptions OptionsFrom(const std::uint8_t* data, std::size_t size) {
    static const double kDelays[] = {0.0, 250.0, -120.0, 37.5, -0.01, 1e6, -1e6, 20.02};
    const std::uint8_t last = size > 0 ? data[size - 1] : 0;
    InputOptions options;
    options.track = last & 3;
    options.keepSync = (last & 4) == 0;
    options.delayMs = kDelays[(last >> 3) & 7];
    return options;
}

// The most frames read of one input: a file may state hours of silence,
// which would only make the run slow.
constexpr std::uint64_t kMostFramesRead = 1 << 22;

// Reads the input as the floating-point path does and checks what every
// input promises. False when it holds more than kMostFramesRead frames.
bool ReadEveryInput(const std::string& input, const InputOptions& options) {
    try {
        const std::vector<AudioTrack> tracks = ListAudioTracks(input);
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].number != static_cast<int>(i) + 1) Fail("tracks numbered out of order");
        }
    } catch (const SondrelError&) {}
    try {
        const std::unique_ptr<AudioInput> audio = OpenAudioInput(input, options);
        const AudioFormat& format = audio->Format();
        // (A WAV file's header may state any rate, 0 too: the classic path reads it as it stands.)
        if (format.channels < 1 || format.channels > 64) Fail("an input of no channels, or too many");
        if (format.speakers.size() != static_cast<std::size_t>(format.channels)) Fail("a speaker list of another size");
        constexpr std::size_t kAsked = 4096;
        std::vector<double> samples(kAsked * static_cast<std::size_t>(format.channels));
        std::uint64_t frames = 0;
        while (!audio->Finished()) {
            const std::size_t got = audio->ReadSamples(samples.data(), kAsked);
            if (got > kAsked) Fail("more frames than asked for");
            frames += got;
            if (got == 0) break;
            if (frames > kMostFramesRead) return false;
        }
        const InputReport report = audio->Report();
        if (report.damagedTimes.size() > report.damagedFrames ||
            report.damagedTimes.size() > InputReport::kMostTimesKept) {
            Fail("damaged frames miscounted");
        }
        if (report.brokeOffAt && *report.brokeOffAt * format.sampleRate > static_cast<double>(frames) + 0.5) {
            Fail("broke off after its last frame");
        }
    } catch (const SondrelError&) {}
    return true;
}

// Whether the peak scan reads the chosen track as 16-bit samples.
bool IsSixteenBitInput(const std::string& input, const InputOptions& options) {
    try {
        const std::unique_ptr<AudioInput> audio = OpenAudioInput(input, options);
        return IsSixteenBitContent(audio->Format());
    } catch (const SondrelError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = Scratch().File("in.wav");
    const std::string output = Scratch().File("out.wav");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::filesystem::remove(output);

    // An input that states hours of audio (or whose sync and delay make it
    // so) is only read, within the limit. The scan and the conversion open
    // it with the same options, so the limit holds for them too.
    const InputOptions options = OptionsFrom(data, size);
    if (!ReadEveryInput(input, options)) return 0;

    try {
        if (auto wave = OpenWaveInput(input)) {
            if (wave->header.channels != 2 || wave->header.bitsPerSample != 16)
                Fail("accepted a format it cannot read");
            if (wave->dataOffset < 44 || wave->dataOffset > size) Fail("data offset outside the file");
        }
    } catch (const SondrelError&) {}

    SettingsTexts texts = SettingsFrom(data, size);
    texts.choices.input = options;

    PeakLevels peaks;
    SilentHost host;
    try {
        ScanPeaks(input, texts.choices, peaks, host);
        // Float samples, and lossy codes decoded, may go past full scale.
        const std::int32_t highest = IsSixteenBitInput(input, options) ? 32768 : 2147483647;
        if (peaks.peakLeft < 0 || peaks.peakLeft > highest || peaks.peakRight < 0 || peaks.peakRight > highest) {
            Fail("peak out of range");
        }
    } catch (const SondrelError&) {}

    try {
        ConvertFile(input, output, ReadSettings(texts), peaks, host);
    } catch (const SondrelError&) {}
    CheckOutput(output);
    return 0;
}
