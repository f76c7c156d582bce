/*
 * Carries descriptive chunks from a WAV input into a WAV output. ReadWaveMetadata opens the input
 * with OpenWaveFile to learn where its data lies, walks every chunk from byte 12 while jumping
 * over the data by its resolved length, and keeps the bext, LIST/INFO and iXML bodies.
 * MoveTimeReference moves a bext time reference onto the output timeline, and TrackInfoChunk
 * builds an INFO list for a film track. AppendWaveChunks writes the chunks past the output's
 * current end and rewrites its RIFF size, so it has to follow the writer's Finish; Finish's header
 * rewrite would otherwise overwrite that size.
 */
#include "io/wave_metadata.h"

#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "io/little_endian.h"
#include "io/wave_header.h"

namespace {

// Chunks with bodies above 1 MiB are passed over, not kept.
constexpr std::uint32_t kLargestChunk = 1024 * 1024;
// A file of more chunks than this is walked no further.
constexpr int kMostChunksWalked = 100000;
// Where the bext chunk keeps its time reference: after the description
// (256), originator (32), its reference (32), date (10) and time (8).
constexpr std::size_t kTimeReferenceAt = 338;

bool IsCarried(const std::uint8_t* chunkHeader) {
    return std::memcmp(chunkHeader, "bext", 4) == 0 || std::memcmp(chunkHeader, "LIST", 4) == 0 ||
           std::memcmp(chunkHeader, "iXML", 4) == 0;
}

// One INFO entry: its id, its size, the text with its closing zero, a pad
// byte to an even size.
void AddInfoEntry(std::vector<std::uint8_t>& body, const char* id, const std::string& text) {
    // An empty text writes no entry, so TrackInfoChunk with only a language holds just ILNG.
    if (text.empty()) return;
    // The size counts the closing zero: "en" gives size 3, then one pad byte, for 12 bytes in all.
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    std::uint8_t header[8];
    std::memcpy(header, id, 4);
    WriteU32(header + 4, size);
    body.insert(body.end(), header, header + 8);
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    if (size % 2 != 0) body.push_back(0);
}

}  // namespace

std::vector<WaveChunk> ReadWaveMetadata(const std::string& fileName) {
    std::optional<WaveInput> input = OpenWaveFile(fileName);
    std::vector<WaveChunk> chunks;
    if (!input) return chunks;
    BinaryFile& file = input->file;
    const std::uint64_t fileSize = file.Size();
    // The data chunk's 8-byte header sits just before its samples.
    const std::uint64_t dataChunk = input->dataOffset - 8;
    std::uint64_t position = 12;
    for (int walked = 0; walked < kMostChunksWalked && position + 8 <= fileSize; ++walked) {
        // Twelve bytes, so a LIST's type can be checked as well as its header.
        std::uint8_t header[12];
        file.SeekTo(position);
        const std::size_t got = file.ReadUpTo(header, sizeof header);
        if (got < 8) break;
        const std::uint32_t size = ReadU32(header + 4);
        // Skipped by the resolved dataBytes, not by its size field, which may be 0 or all ones.
        // For example, 1,001 data bytes move the walk to dataOffset + 1,002.
        if (position == dataChunk) {
            position = input->dataOffset + input->dataBytes + (input->dataBytes & 1u);
            continue;
        }
        // True for every chunk that is not a LIST; a LIST counts only when its type is INFO.
        const bool info = std::memcmp(header, "LIST", 4) != 0 || (got >= 12 && std::memcmp(header + 8, "INFO", 4) == 0);
        // The body must lie wholly inside the file, so a truncated chunk is skipped rather than
        // read short.
        if (IsCarried(header) && info && size <= kLargestChunk && position + 8 + size <= fileSize) {
            WaveChunk chunk;
            std::memcpy(chunk.id.data(), header, 4);
            chunk.body.resize(size);
            file.SeekTo(position + 8);
            file.ReadExactly(chunk.body.data(), size);
            chunks.push_back(std::move(chunk));
        }
        // Moves to the next header, past the body and its pad byte when the size is odd.
        position += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return chunks;
}

void MoveTimeReference(WaveChunk& bext, std::int64_t shiftFrames, double step) {
    // The 64-bit field at 338 needs a body of at least 346 bytes.
    if (bext.body.size() < kTimeReferenceAt + 8) return;
    std::uint8_t* field = bext.body.data() + kTimeReferenceAt;
    const std::uint64_t reference = ReadU64(field);
    // For example, reference 48,000, shift 480 and step 0.5 give (48,000 - 480) / 0.5 = 95,040. A
    // result at or below zero is written as 0.
    const double moved = (static_cast<double>(reference) - static_cast<double>(shiftFrames)) / step;
    const auto scaled = moved > 0.0 ? static_cast<std::uint64_t>(std::llround(moved)) : 0;
    WriteU64(field, scaled);
}

WaveChunk TrackInfoChunk(const std::string& title, const std::string& language) {
    WaveChunk chunk;
    // An empty id marks that there is no chunk.
    if (title.empty() && language.empty()) return chunk;
    chunk.id = {'L', 'I', 'S', 'T'};
    chunk.body = {'I', 'N', 'F', 'O'};
    AddInfoEntry(chunk.body, "INAM", title);
    AddInfoEntry(chunk.body, "ILNG", language);
    return chunk;
}

void AppendWaveChunks(BinaryFile& file, const std::vector<WaveChunk>& chunks) {
    if (chunks.empty()) return;
    std::uint8_t riff[8];
    file.SeekTo(0);
    file.ReadExactly(riff, sizeof riff);
    // Only a RIFF file is extended; an RF64 output is left unchanged.
    if (std::memcmp(riff, "RIFF", 4) != 0) return;
    std::uint64_t end = file.Size();
    std::vector<std::uint8_t> bytes;
    for (const WaveChunk& chunk : chunks) {
        std::uint8_t header[8];
        std::memcpy(header, chunk.id.data(), 4);
        WriteU32(header + 4, static_cast<std::uint32_t>(chunk.body.size()));
        bytes.insert(bytes.end(), header, header + 8);
        bytes.insert(bytes.end(), chunk.body.begin(), chunk.body.end());
        if (chunk.body.size() % 2 != 0) bytes.push_back(0);
    }
    // A file of odd length gets a pad byte first, so the first appended chunk starts at an even
    // offset.
    if (end % 2 != 0) bytes.insert(bytes.begin(), 0);
    // Appends nothing if the new RIFF size, the length less 8, would not fit in 32 bits.
    if (end + bytes.size() - 8 > 0xFFFFFFFFull) return;
    file.SeekTo(end);
    file.Write(bytes.data(), bytes.size());
    end += bytes.size();
    // The RIFF size is the new file length less its first 8 bytes.
    WriteU32(riff + 4, static_cast<std::uint32_t>(end - 8));
    file.SeekTo(4);
    file.Write(riff + 4, 4);
}
