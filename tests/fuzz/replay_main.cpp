// Runs the fuzz target without libFuzzer: over built-in seeds, over the files
// of a corpus folder, and over a fixed number of deterministic mutations of
// them. A crash, a sanitizer report or a broken promise aborts the run.
//   engine_fuzz_replay [CORPUS_FOLDER] [MUTATIONS]
//   engine_fuzz_replay --write-seeds FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& bytes, std::uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

void PutTag(Bytes& bytes, const char* tag) {
    bytes.insert(bytes.end(), tag, tag + 4);
}

// A WAV file: settings bytes in place of "RIFF" and its size, a format chunk
// of `fmtSize` bytes, `extra` chunk bytes before the data, then the frames.
Bytes Wav(std::uint8_t flags, std::uint8_t db, std::uint8_t rate, std::uint8_t fps, std::uint32_t sampleRate,
          std::uint32_t fmtSize, const Bytes& extra, std::uint32_t frames, std::int64_t statedSize = -1) {
    Bytes bytes{flags, db, rate, fps, 0, 5, 0, 0};
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    Put32(bytes, fmtSize);
    Put16(bytes, fmtSize == 40 ? 0xFFFE : 1);
    Put16(bytes, 2);
    Put32(bytes, sampleRate);
    Put32(bytes, sampleRate * 4);
    Put16(bytes, 4);
    Put16(bytes, 16);
    if (fmtSize == 18) Put16(bytes, 0);
    if (fmtSize == 40) {
        Put16(bytes, 22);
        Put16(bytes, 16);
        Put32(bytes, 3);
        Put16(bytes, 1);
        for (int b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            bytes.push_back(static_cast<std::uint8_t>(b));
    }
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    PutTag(bytes, "data");
    Put32(bytes, statedSize < 0 ? frames * 4 : static_cast<std::uint32_t>(statedSize));
    std::uint32_t noise = 2463534242u;
    for (std::uint32_t i = 0; i < frames; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        Put32(bytes, i % 7 == 0 ? 0x80008000u : noise);  // now and then -32768 in both channels
    }
    return bytes;
}

std::vector<Bytes> BuiltInSeeds() {
    const Bytes list{'L', 'I', 'S', 'T', 10, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0, 0};
    const Bytes odd{'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    std::vector<Bytes> seeds{
        Wav(0x00, 0, 0, 0, 44100, 16, {}, 40),           // no change
        Wav(0x17, 20, 1, 0, 48000, 16, {}, 64),          // normalise, locked, compress 20, 44100 Hz
        Wav(0x3B, 0, 0, 1, 44100, 18, {}, 50),           // amplify apart, 0 dB, rate and fps
        Wav(0x11, 0, 0, 0, 11025, 16, list, 30),         // 11025 to 48000: the floor
        Wav(0x30, 0, 0, 0, 0, 16, odd, 20),              // input rate 0, both changes
        Wav(0x09, 7, 12, 3, 48000, 40, {}, 33),          // extensible, step 4, fps 100 to 1
        Wav(0x05, 0, 13, 8, 48000, 16, {}, 9, 1000000),  // stated size beyond the file
        Wav(0x01, 0, 7, 0, 44100, 16, {}, 10, 0),        // stated size 0
        Wav(0x0F, 20, 4, 5, 44100, 16, {}, 25, 102),     // huge percentages, partial frame
    };
    Bytes notWave = seeds[0];
    notWave[8] = 'w';
    seeds.push_back(notWave);
    seeds.push_back(Bytes(seeds[0].begin(), seeds[0].begin() + 43));
    seeds.push_back(Bytes(seeds[2].begin(), seeds[2].begin() + 45));
    return seeds;
}

std::vector<Bytes> CorpusFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) names.push_back(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> files;
    for (const auto& name : names) {
        std::ifstream in(name, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

class Random {
public:
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 16);
    }
    std::uint32_t Below(std::uint32_t limit) { return limit == 0 ? 0 : Next() % limit; }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// A few byte-level edits of the kinds that break headers: flipped bits,
// boundary values in 16- and 32-bit fields, cut or grown files.
Bytes Mutate(Bytes bytes, Random& random) {
    static const std::uint32_t kInteresting[] = {0,          1,          2,          3,          4,      16,     18,
                                                 40,         44,         0x7FFF,     0x8000,     0xFFFF, 131072, 131076,
                                                 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 11025,  0xFFFE};
    const std::uint32_t edits = 1 + random.Below(4);
    for (std::uint32_t e = 0; e < edits; ++e) {
        const std::uint32_t at = random.Below(static_cast<std::uint32_t>(bytes.size()) + 1);
        switch (random.Below(6)) {
        case 0:
            if (at < bytes.size()) bytes[at] ^= static_cast<std::uint8_t>(1u << random.Below(8));
            break;
        case 1:
            if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(random.Next());
            break;
        case 2: {
            const std::uint32_t value = kInteresting[random.Below(std::size(kInteresting))];
            for (std::uint32_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 3: bytes.resize(at); break;
        case 4: bytes.insert(bytes.begin() + at, random.Below(9), static_cast<std::uint8_t>(random.Next())); break;
        default:
            if (bytes.size() >= 8) bytes[random.Below(8)] = static_cast<std::uint8_t>(random.Next());  // settings
            break;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        int number = 0;
        for (const Bytes& seed : BuiltInSeeds()) {
            char name[32];
            std::snprintf(name, sizeof name, "seed-%02d.wav", number++);
            std::ofstream out(std::filesystem::path(argv[2]) / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
        return 0;
    }
    std::vector<Bytes> seeds = BuiltInSeeds();
    if (argc > 1) {
        for (Bytes& file : CorpusFiles(argv[1])) seeds.push_back(std::move(file));
    }
    const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
    for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    Random random;
    for (long i = 0; i < mutations; ++i) {
        const Bytes input = Mutate(seeds[random.Below(static_cast<std::uint32_t>(seeds.size()))], random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("engine fuzz replay: %zu seeds, %ld mutations, no fault\n", seeds.size(), mutations);
    return 0;
}
