// What describes a recording rather than holds its samples, carried from
// the input into a WAV output: a WAV file's BWF "bext", "LIST" of type
// "INFO" and "iXML" chunks, and a film track's title and language.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/binary_file.h"

struct WaveChunk {
    std::array<char, 4> id{};
    std::vector<std::uint8_t> body;
};

// The "bext", "LIST"/"INFO" and "iXML" chunks of a WAV family file, in the
// file's order, wherever they stand (before or after the data); none for
// any other file. A chunk larger than 1 MiB is left out.
std::vector<WaveChunk> ReadWaveMetadata(const std::string& fileName);

// The bext chunk's time reference (the first sample's time as a count of
// samples since midnight) moved to the output's timeline: less `shiftFrames`
// (the silence put before the first sample, in input frames), then divided
// by `step` (input frames per output frame: the speed and rate change). A
// chunk too short to hold it is left as it is.
void MoveTimeReference(WaveChunk& bext, std::int64_t shiftFrames, double step);

// A "LIST"/"INFO" chunk naming a film track: its title as INAM, its
// language as ILNG. Nothing (an empty id) when both are empty.
WaveChunk TrackInfoChunk(const std::string& title, const std::string& language);

// Writes `chunks` at the end of the RIFF WAV file `file` (after its data
// chunk and pad byte, so that its header and samples stay where they are)
// and puts its RIFF size right. An RF64 file, or one that would pass 4 GiB
// with them, is left as it is. Raises the file layer's errors.
void AppendWaveChunks(BinaryFile& file, const std::vector<WaveChunk>& chunks);
