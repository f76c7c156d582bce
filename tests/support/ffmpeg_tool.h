// The ffmpeg tool, run by the tests to make films and coded audio and to
// decode them as ffmpeg does.
#pragma once

#include <string>
#include <vector>

// Runs ffmpeg with `arguments`, split at blanks (no shell: the file names
// have none), and returns what it writes on stdout. A failing run fails
// the test.
std::string RunFfmpeg(const std::string& arguments);
inline void Ffmpeg(const std::string& arguments) {
    RunFfmpeg(arguments);
}

// The samples of audio track `track` (0-based) as ffmpeg decodes them,
// interleaved, 32768 being full scale.
std::vector<double> FfmpegDecode(const std::string& file, int track = 0);

// Damages the AC3 sync frames `frameNumbers` (0-based, counted from the
// file's start) of a file in their middle, where no decoder can mend them.
void DamageAc3Frames(const std::string& file, const std::vector<int>& frameNumbers);
