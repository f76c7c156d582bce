// The converter's command line: sondrel-convert [OPTIONS] INPUT OUTPUT, or
// sondrel-convert [OPTIONS] INPUT... -o DIR -e EXT for a batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch_jobs.h"
#include "settings_texts.h"

inline constexpr const char* kProgramName = kConverterName;

// Every option as given; values are texts, parsed later as the window would.
struct CommandLine {
    std::optional<std::string> normalise;  // -n/--normalise PCT
    std::optional<std::string> amplify;    // -a/--amplify PCT
    std::optional<std::string> right;      // -r/--right PCT
    std::optional<std::string> compress;   // -c/--compress DB
    std::optional<std::string> rate;       // -s/--rate HZ
    std::optional<std::string> fps;        // -f/--fps IN:OUT
    std::string bitrate = "224";           // -b/--bitrate KBPS
    bool bitrateGiven = false;
    bool highQuality = false;                 // -H/--high-quality
    bool keepPitch = false;                   // -p/--keep-pitch
    bool keepChannels = false;                // -k/--keep-channels
    std::optional<std::string> centre;        // --centre DB
    std::optional<std::string> surround;      // --surround DB
    std::optional<std::string> bits;          // --bits 16|24|f32
    bool noDither = false;                    // --no-dither
    std::optional<std::string> loudness;      // -L/--loudness LUFS
    std::optional<std::string> truePeak;      // -T/--true-peak DBTP
    bool measure = false;                     // -m/--measure
    std::optional<std::string> outputFolder;  // -o/--output-folder DIR (batch)
    std::optional<std::string> extension;     // -e/--extension EXT (batch)
    std::optional<std::string> jobs;          // -j/--jobs N (batch)
    std::optional<std::string> track;         // -t/--track N
    std::optional<std::string> info;          // -i/--info INPUT
    bool json = false;                        // --json
    std::optional<std::string> delay;         // --delay MS
    bool noSync = false;                      // --no-sync
    bool noMetadata = false;                  // --no-metadata
    bool quiet = false;
    bool verbose = false;         // --verbose: the transcoder's own lines too
    bool reportProgress = false;  // --report-progress: progress as lines on stdout
    bool help = false;
    bool version = false;
    std::vector<std::string> files;  // INPUT OUTPUT, or the batch's INPUTs
    // Every option that shapes a conversion, each as one argument in its
    // long form ("--normalise=90", "--high-quality"), in the order given:
    // what each job of a batch is started with.
    std::vector<std::string> conversionOptions;
};

// "-" as the only OUTPUT: standard output (-e then gives its type).
inline bool WritesStandardOutput(const CommandLine& line) {
    return !line.outputFolder && line.files.size() == 2 && line.files[1] == "-";
}

// A batch: -o or -e given (-e alone also chooses the type of "-").
inline bool IsBatch(const CommandLine& line) {
    return line.outputFolder || (line.extension && !WritesStandardOutput(line));
}

// Splits the arguments (without the program's name) into options and file
// names. Options may stand before, between or after the file names; "--" ends
// them. A value follows its option as the next argument, or is attached
// ("-n90", "--normalise=90"). Throws a usage error (ErrorKind::Usage) for an unknown option, a
// missing value or a value given to a flag. Checks nothing else.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The settings the window would build from its controls, the numbers as
// typed; no option leaves a change off. Throws a usage error for
// combinations the window cannot make, for the converter's own options
// out of their range, and for a number text (but the bitrate's) that is no
// number. Looks at no file name: the single and the batch form
// count those.
SettingsTexts SettingsFrom(const CommandLine& line);

// Which track of the input and where its samples go in time: --track,
// --delay and --no-sync. Throws a usage error for a track number or a
// delay that is no such number.
InputOptions InputOptionsFrom(const CommandLine& line);

// The usage text printed by --help.
std::string UsageText();
