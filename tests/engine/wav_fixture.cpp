/*
 * Builds 16-bit stereo WAV files byte by byte in little-endian order for the engine's tests, and
 * decodes the canonical header of files the engine wrote without using the engine. WavBytes lays
 * out the RIFF header, the "fmt " chunk, any extra chunk for the chosen layout and the data
 * header. It checks the offset against DataOffset, then appends samples and trailing bytes and
 * patches the RIFF size last. ReadWrittenWav reads fixed canonical offsets. The rest records host
 * calls, formats the step's corrections, counts open descriptors and locates fixture files.
 */
#include "wav_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {
namespace {

void PutTag(std::vector<std::uint8_t>& bytes, const std::string& tag) {
    bytes.insert(bytes.end(), tag.begin(), tag.end());
}

// Keeps the low 16 bits, low byte first.
void PutU16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Writes low byte first; for example, 44100 becomes 44 AC 00 00.
void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must make sure bytes at..at+3 exist.
std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t GetU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string GetTag(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
}

}  // namespace

// These offsets are the sum of the chunks WavBytes writes. Canonical is 12 + 8 + 16 + 8 = 44 and
// Fmt18 adds 2, giving 46. ListBeforeData adds 8 + 26 to 44, giving 78, and the odd chunk adds 8 +
// 4, giving 56. Extensible is 12 + 8 + 40 + 8 = 68.
std::size_t DataOffset(Layout layout) {
    switch (layout) {
    case Layout::Canonical: return 44;
    case Layout::Fmt18: return 46;
    case Layout::ListBeforeData: return 78;
    case Layout::OddChunkBeforeData: return 56;
    case Layout::Extensible: return 68;
    }
    return 0;
}

std::vector<std::uint8_t> WavBytes(const WavFields& fields, const std::vector<Frame>& frames,
                                   const std::vector<std::uint8_t>& trailing) {
    // Counts four bytes per frame whatever channels and bitsPerSample say; those fields only shape
    // the header.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames.size() * 4);
    const std::uint32_t blockAlign = fields.channels * fields.bitsPerSample / 8u;
    std::vector<std::uint8_t> bytes;
    // Taking a substring keeps a longer override from shifting the layout; a shorter one makes the
    // offset check below throw.
    PutTag(bytes, fields.riffId.substr(0, 4));
    PutU32(bytes, 0);  // riffSize, filled in below
    PutTag(bytes, fields.waveFmt.substr(0, 7));
    bytes.push_back(' ');
    const bool extensible = fields.layout == Layout::Extensible;
    const std::uint32_t fmtSize = extensible ? 40 : fields.layout == Layout::Fmt18 ? 18 : 16;
    PutU32(bytes, fmtSize);
    // Extensible files carry 0xFFFE here and the real format code in the subformat.
    PutU16(bytes, extensible ? 0xFFFE : fields.formatTag);
    PutU16(bytes, fields.channels);
    PutU32(bytes, static_cast<std::uint32_t>(fields.sampleRate));
    PutU32(bytes, static_cast<std::uint32_t>(fields.sampleRate) * blockAlign);
    PutU16(bytes, blockAlign);
    PutU16(bytes, fields.bitsPerSample);
    if (fields.layout == Layout::Fmt18) PutU16(bytes, 0);
    if (extensible) {
        PutU16(bytes, 22);                    // cbSize
        PutU16(bytes, fields.bitsPerSample);  // valid bits
        PutU32(bytes, 3);                     // front left, front right
        PutU16(bytes, fields.formatTag);      // the subformat GUID: code, then the common tail
        for (int b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            bytes.push_back(static_cast<std::uint8_t>(b));
    }
    if (fields.layout == Layout::ListBeforeData) {
        PutTag(bytes, "LIST");
        // 26 bytes is "INFO", "ISFT", the 4-byte size and 14 bytes of text.
        PutU32(bytes, 26);
        PutTag(bytes, "INFO");
        PutTag(bytes, "ISFT");
        PutU32(bytes, 14);
        // 13 characters plus the terminating zero make the 14 bytes stated above.
        const std::string encoder = "Lavf59.27.100";
        bytes.insert(bytes.end(), encoder.begin(), encoder.end());
        bytes.push_back(0);
    }
    if (fields.layout == Layout::OddChunkBeforeData) {
        PutTag(bytes, "junk");
        // The chunk states 3 bytes and is padded to 4, so a reader must round odd chunk sizes up
        // to reach "data".
        PutU32(bytes, 3);
        for (int b : {'a', 'b', 'c', '\0'}) bytes.push_back(static_cast<std::uint8_t>(b));  // 3 bytes and the pad byte
    }
    PutTag(bytes, "data");
    // A stated size lets tests declare more or fewer data bytes than the samples present.
    PutU32(bytes, fields.statedDataSize.value_or(dataBytes));
    if (bytes.size() != DataOffset(fields.layout)) throw std::logic_error("fixture layout is off");
    for (const Frame& frame : frames) {
        // The cast keeps two's-complement bits, so -1 is written as FF FF.
        PutU16(bytes, static_cast<std::uint16_t>(frame.left));
        PutU16(bytes, static_cast<std::uint16_t>(frame.right));
    }
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    // The RIFF size counts everything after its own 8 bytes, trailing bytes included, so it is
    // patched only once all bytes exist.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also fails when the file could not be opened, since the write then sets the stream's
    // failbit.
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WrittenWav ReadWrittenWav(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    // Anything shorter than the canonical 44-byte header cannot hold the fields read at fixed
    // offsets below.
    if (bytes.size() < 44) throw std::runtime_error(path.string() + " is shorter than a header");
    WrittenWav wav;
    wav.riffId = GetTag(bytes, 0);
    wav.riffSize = GetU32(bytes, 4);
    wav.waveId = GetTag(bytes, 8);
    wav.fmtId = GetTag(bytes, 12);
    wav.fmtSize = GetU32(bytes, 16);
    wav.formatTag = GetU16(bytes, 20);
    wav.channels = GetU16(bytes, 22);
    wav.sampleRate = static_cast<std::int32_t>(GetU32(bytes, 24));
    wav.byteRate = GetU32(bytes, 28);
    wav.blockAlign = GetU16(bytes, 32);
    wav.bitsPerSample = GetU16(bytes, 34);
    wav.dataId = GetTag(bytes, 36);
    wav.dataSize = GetU32(bytes, 40);
    wav.fileLength = bytes.size();
    // The samples end where the data size says (chunks may follow them),
    // or with the file when it states more than there is.
    const std::size_t dataEnd = std::min<std::size_t>(bytes.size(), 44 + static_cast<std::size_t>(wav.dataSize));
    // Only whole 4-byte frames are kept; a data size of 10 yields 2 frames.
    for (std::size_t at = 44; at + 4 <= dataEnd; at += 4) {
        wav.frames.push_back(
            {static_cast<std::int16_t>(GetU16(bytes, at)), static_cast<std::int16_t>(GetU16(bytes, at + 2))});
    }
    return wav;
}

std::string WriteWav(const TempFolder& folder, const std::string& name, const WavFields& fields,
                     const std::vector<Frame>& frames, const std::vector<std::uint8_t>& trailing) {
    // Writes to the folder's path for the name, then returns the folder's file name as text for
    // the engine.
    WriteBytes(folder.Path(name), WavBytes(fields, frames, trailing));
    return folder.File(name);
}

// Keeps the percentages alone and also in the ordered list of all calls.
void RecordingHost::ReportProgress(int percent) {
    progress.push_back(percent);
    calls.push_back("progress " + std::to_string(percent));
}

void RecordingHost::Repaint() {
    calls.push_back("repaint");
}

std::vector<std::string> CorrectionCalls(const StepRatio& ratio) {
    std::vector<std::string> calls;
    if (ratio.correctedOutputRate) calls.push_back("rate " + *ratio.correctedOutputRate);
    if (ratio.correctedOutputFps) calls.push_back("fps " + *ratio.correctedOutputFps);
    return calls;
}

int OpenDescriptorCount() {
    int count = 0;
    // Each entry under /proc/self/fd is one open descriptor; the "." and ".." entries are skipped.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
    }
    // The directory stream itself holds a descriptor while listing, so it is taken off.
    return count - 1;  // the listing's own descriptor
}

std::string FixturePath(const std::string& name) {
    return std::string(SONDREL_SOURCE_DIR) + "/tests/engine/fixtures/" + name;
}

}  // namespace fixture
