// How the program names an audio track to its user: the window's choice of
// a track, in the converter's words.
#pragma once

#include <string>

#include "base/audio_format.h"

// One line for a track, e.g. "2: ac3, 6 channels (5.1(side)), 48000 Hz,
// language eng, "Commentary", default". Facts the container does not state
// are left out.
std::string DescribeTrack(const AudioTrack& track);
