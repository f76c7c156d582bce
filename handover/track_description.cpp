/*
 * Builds the one-line description of an audio track from its number, codec and channel count,
 * adding layout, rate, bits, language, title and the default mark only when the track has them.
 */
#include "track_description.h"

#include "base/number_text.h"

std::string DescribeTrack(const AudioTrack& track) {
    std::string line = IntegerToText(track.number) + ": " + track.codec;
    // The count takes the singular only at one: 1 gives "1 channel", 6 gives "6 channels".
    line += ", " + IntegerToText(track.channels) + (track.channels == 1 ? " channel" : " channels");
    if (!track.layout.empty()) line += " (" + track.layout + ")";
    if (track.sampleRate > 0) line += ", " + IntegerToText(track.sampleRate) + " Hz";
    if (track.bits > 0) line += ", " + IntegerToText(track.bits) + " bits";
    if (!track.language.empty()) line += ", language " + track.language;
    if (!track.title.empty()) line += ", \"" + track.title + "\"";
    if (track.isDefault) line += ", default";
    return line;
}
