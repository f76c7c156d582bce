// The transcoder's command line: what to read, what to write and how.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encoder_rules.h"

enum class StereoMode { Joint, Plain };

// One run of the transcoder, as its arguments ask for it.
struct TranscodeRequest {
    std::string inputFileName;
    std::string outputFileName;
    OutputFormat format = OutputFormat::Mp3;
    StereoMode stereoMode = StereoMode::Joint;  // MP2 and MP3 only
    bool errorProtection = false;               // MP2 "-e", MP3 "-p"
    int bitrateKbps = 0;
    // AC3 only: the dialogue level in dB, -31 to -1; nothing keeps the
    // encoder's default (-31).
    std::optional<int> dialnorm;
    // After encoding, decode the output, measure its loudness and true peak
    // and print them (DecodedLoudnessLine).
    bool measure = false;
    // MP3 only: the ID3v2 title (UTF-8) and language (ISO 639-2, "eng");
    // empty: no tag.
    std::string title;
    std::string language;
};

// Parses the arguments after the program name:
//   -core( -input <wav> -output <file> [-measure] )
// followed by exactly one of
//   -2lame( -m j|s [-e] -b <kbps> )
//   -lame( -m j|s [-p] -b <kbps> [-title <text>] [-language <code>] )
//   -ac3enc( -b <kbps> [-dialnorm <dB>] )
// Inside a group the options may come in any order, each at most once.
// File names are taken whole, whatever they contain. Throws a usage error
// (SondrelError of ErrorKind::Usage).
TranscodeRequest ParseArguments(const std::vector<std::string>& arguments);

// The grammar above, for the usage message.
std::string UsageText();
