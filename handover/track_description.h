// How the program names an audio track to its user and what reading it met:
// the converter's --info and its warnings after a run, and the window's
// choice of a track, in the same words.
#pragma once

#include <string>
#include <vector>

#include "base/audio_format.h"
#include "io/audio_input.h"

// One line for a track, e.g.
// "1: ac3, 6 channels (5.1(side)), 48000 Hz, language eng, "Main", default,
// duration 0:01:30.000, start +250 ms". Facts the container does not state
// are left out; an unknown duration or start says so.
std::string DescribeTrack(const AudioTrack& track);

// A time as "H:MM:SS.mmm" ("0:01:02.345"); negative times get a "-".
std::string ClockTime(double seconds);

// What reading an input mended or lost, one line each (none when it met
// nothing worth a word): damaged frames and their times, gaps filled,
// overlaps cut, clock jumps, where it broke off.
std::vector<std::string> DescribeInputReport(const InputReport& report);
