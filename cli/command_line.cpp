/*
 * Turns the argument list into a CommandLine, then into conversion settings. ParseCommandLine
 * looks each argument up in the kOptions table and hands the value to Apply. Apply stores the
 * value in its field. For options that shape a conversion, Apply also appends a long-form
 * "--name=value" text to conversionOptions, which a batch passes to each child job. SettingsFrom
 * must come after parsing: it checks how the options combine, fills ConversionSettings, keeps
 * number texts as text for later reading, and calls InputOptionsFrom for the track and delay.
 * UsageText is the help text.
 */
#include "command_line.h"

#include "base/errors.h"
#include "base/number_text.h"

namespace {

// One row of the option table. The short or long spelling finds the row, and takesValue decides
// whether a value is taken from the same argument or the next one.
struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
    bool shapesConversion;  // handed on to every job of a batch
};

// Lookup scans the whole table and keeps the last row that matches, so each short letter and each
// long name must appear only once. Beyond that, the order of rows does not matter.
constexpr OptionSpec kOptions[] = {
    {'n', "normalise", true, true},
    {'a', "amplify", true, true},
    {'r', "right", true, true},
    {'c', "compress", true, true},
    {'s', "rate", true, true},
    {'f', "fps", true, true},
    {'b', "bitrate", true, true},
    {'H', "high-quality", false, true},
    {'p', "keep-pitch", false, true},
    {'k', "keep-channels", false, true},
    {0, "centre", true, true},
    {0, "surround", true, true},
    {0, "bits", true, true},
    {0, "no-dither", false, true},
    {'L', "loudness", true, true},
    {'T', "true-peak", true, true},
    {'m', "measure", false, true},
    {'o', "output-folder", true, false},
    {'e', "extension", true, false},
    {'j', "jobs", true, false},
    {'q', "quiet", false, false},
    {'h', "help", false, false},
    {0, "version", false, false},
    {'t', "track", true, true},
    {'i', "info", true, false},
    {0, "json", false, false},
    {0, "delay", true, true},
    {0, "no-sync", false, true},
    {0, "no-metadata", false, true},
    {0, "verbose", false, false},
    {0, "report-progress", false, false},
};

// Picks the field by long name, whichever spelling was typed. A repeated option overwrites the
// field with the later value but appends a second conversionOptions entry, so a batch job sees
// both, in order, and its own parse keeps the last.
void Apply(CommandLine& line, const OptionSpec& option, const std::string& value) {
    const std::string name = option.longName;
    if (name == "normalise")
        line.normalise = value;
    else if (name == "amplify")
        line.amplify = value;
    else if (name == "right")
        line.right = value;
    else if (name == "compress")
        line.compress = value;
    else if (name == "rate")
        line.rate = value;
    else if (name == "fps")
        line.fps = value;
    else if (name == "bitrate") {
        // The bitrate is a plain text, not an optional, so bitrateGiven is the only record that -b
        // was typed. Without it, a batch checks each input against the default bitrate for that
        // input's own output rate.
        line.bitrate = value;
        line.bitrateGiven = true;
    } else if (name == "high-quality")
        line.highQuality = true;
    else if (name == "keep-pitch")
        line.keepPitch = true;
    else if (name == "keep-channels")
        line.keepChannels = true;
    else if (name == "centre")
        line.centre = value;
    else if (name == "surround")
        line.surround = value;
    else if (name == "bits")
        line.bits = value;
    else if (name == "no-dither")
        line.noDither = true;
    else if (name == "loudness")
        line.loudness = value;
    else if (name == "true-peak")
        line.truePeak = value;
    else if (name == "measure")
        line.measure = true;
    else if (name == "output-folder")
        line.outputFolder = value;
    else if (name == "extension")
        line.extension = value;
    else if (name == "jobs")
        line.jobs = value;
    else if (name == "quiet")
        line.quiet = true;
    else if (name == "verbose")
        line.verbose = true;
    else if (name == "report-progress")
        line.reportProgress = true;
    else if (name == "help")
        line.help = true;
    else if (name == "version")
        line.version = true;
    else if (name == "track")
        line.track = value;
    else if (name == "info")
        line.info = value;
    else if (name == "json")
        line.json = true;
    else if (name == "delay")
        line.delay = value;
    else if (name == "no-sync")
        line.noSync = true;
    else if (name == "no-metadata")
        line.noMetadata = true;
    // Re-emits the option in long form whatever was typed: "-n 90" becomes "--normalise=90", and
    // "-H" becomes "--high-quality". The child's parse reads these through the attached-value
    // branch.
    if (option.shapesConversion) {
        line.conversionOptions.push_back("--" + name + (option.takesValue ? "=" + value : std::string{}));
    }
}

// A number text that is no number is a mistake in the command line: named
// with its option, the message as the conversion would give it.
void RequireReal(const char* option, const std::string& text) {
    // Only checks that the text reads as a real number; ranges are left to the code that reads the
    // value. The message matches what the conversion itself would report for the same text.
    if (RealOfText(text)) return;
    throw SondrelError::Usage(std::string(option) + ": " + messages::NotValidFloat(text) +
                              " (use '.' as the decimal separator)");
}
// Same as RequireReal, for whole numbers, and without the note about the decimal separator.
void RequireInteger(const char* option, const std::string& text) {
    if (!IntegerOfText(text)) throw SondrelError::Usage(std::string(option) + ": " + messages::NotValidInteger(text));
}

}  // namespace

// Reads the film-track options: the track number, the delay in milliseconds and whether timestamps
// place the samples.
InputOptions InputOptionsFrom(const CommandLine& line) {
    InputOptions options;
    if (line.track) {
        // Plain decimal digits: "1", "12"; no sign, no blank.
        const std::string& text = *line.track;
        // Allowing at most four digits keeps std::stoi from overflowing and bounds the value to
        // 0..9999. "0" or "0000" give 0, and "+1", " 1" or "12345" fail this test and become 0, so
        // the check below refuses them all.
        const bool digits =
            !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
        options.track = digits ? std::stoi(text) : 0;
        if (options.track < 1)
            throw SondrelError::Usage("--track takes a track number from 1 to 9999, not '" + text + "'");
    }
    constexpr RealRange kDelayRange{-3600000.0, 3600000.0, "ms"};  // an hour either way
    if (line.delay) options.delayMs = ReadRealInRange(*line.delay, kDelayRange, "--delay");
    // Timestamps are followed by default; only --no-sync turns this off.
    options.keepSync = !line.noSync;
    return options;
}

// Checks only the spelling of the options: unknown names, a value given to a flag, a value that is
// missing. How the options combine is left to SettingsFrom.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than two characters, so it is kept as a file name (standard input
        // or output). Everything after "--" is a file too, which is what lets a batch pass names
        // that begin with "-".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const OptionSpec* option = nullptr;
        std::optional<std::string> attached;
        std::string shown;
        // Long form: the name runs up to the first "=". "--rate=48000" gives the name "rate" and
        // the value "48000". "--rate=" gives an empty attached value, which counts as given, so
        // the next argument is not taken.
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) attached = argument.substr(equals + 1);
            shown = "--" + name;
            for (const OptionSpec& candidate : kOptions) {
                if (name == candidate.longName) option = &candidate;
            }
        } else {
            // Short form: "-s48000" shows as "-s" with the value "48000". Letters are not grouped,
            // so "-Hp" is -H with the value "p" and is refused below.
            shown = argument.substr(0, 2);
            if (argument.size() > 2) attached = argument.substr(2);
            for (const OptionSpec& candidate : kOptions) {
                if (candidate.shortName == argument[1]) option = &candidate;
            }
        }
        if (option == nullptr) throw SondrelError::Usage("unknown option '" + shown + "'");

        // A flag still goes through Apply so that its field is set and, if it shapes the
        // conversion, its text is recorded.
        if (!option->takesValue) {
            if (attached) throw SondrelError::Usage("option '" + shown + "' takes no value");
            Apply(line, *option, {});
        } else if (attached) {
            Apply(line, *option, *attached);
        } else if (i + 1 < arguments.size()) {
            Apply(line, *option, arguments[++i]);
        } else {
            throw SondrelError::Usage("option '" + shown + "' needs a value");
        }
    }
    return line;
}

// Every check on how the options combine runs before any value is read, so a conflict is reported
// ahead of a malformed number.
SettingsTexts SettingsFrom(const CommandLine& line) {
    if (line.normalise && line.amplify) {
        throw SondrelError::Usage("--normalise and --amplify cannot be used together");
    }
    if (line.loudness && (line.normalise || line.amplify || line.right)) {
        throw SondrelError::Usage("--loudness replaces --normalise, --amplify and --right: give one or the other");
    }
    if (line.truePeak && !line.loudness) throw SondrelError::Usage("--true-peak needs --loudness");
    // Both -n and -a change the volume. They cannot both be set (checked above), so the percent
    // below comes from exactly one of them.
    const bool volume = line.normalise || line.amplify;
    if (line.right && !volume) throw SondrelError::Usage("--right needs --normalise or --amplify");
    if (line.compress && !volume && !line.loudness) {
        throw SondrelError::Usage("--compress needs --normalise, --amplify or --loudness");
    }
    if (line.keepPitch && !line.fps) {
        throw SondrelError::Usage("--keep-pitch needs --fps: only a speed change has a pitch to keep");
    }

    SettingsTexts texts;
    ConversionSettings& settings = texts.choices;
    settings.modifyVolume = volume;
    settings.normalise = line.normalise.has_value();
    // Both channels share one level unless -r gives the right channel its own.
    settings.lockLR = !line.right;
    if (volume) texts.percentLR = line.normalise ? *line.normalise : *line.amplify;
    if (line.right) texts.percentR = *line.right;
    if (line.compress) {
        // Only a whole number from 0 to 20 is taken. "3.5", "-1" and "21" are usage errors naming
        // the text.
        const std::optional<std::int32_t> decibels = IntegerOfText(*line.compress);
        if (!decibels || *decibels < 0 || *decibels > 20) {
            throw SondrelError::Usage("--compress takes a whole number of dB from 0 to 20, not '" + *line.compress +
                                      "'");
        }
        settings.compress = true;
        settings.compressDb = *decibels;
    }
    if (line.rate) {
        settings.modifySampling = true;
        texts.outputRate = *line.rate;
    }
    if (line.fps) {
        // Splits at the first colon: "25:23.976" gives "25" and "23.976". "a:b:c" gives "a" and
        // "b:c", which RequireReal then checks as a number.
        const std::size_t colon = line.fps->find(':');
        if (colon == std::string::npos) {
            throw SondrelError::Usage("--fps takes IN:OUT, e.g. 25:23.976, not '" + *line.fps + "'");
        }
        settings.modifyFrame = true;
        texts.inputFps = line.fps->substr(0, colon);
        texts.outputFps = line.fps->substr(colon + 1);
    }
    settings.highQuality = line.highQuality;
    settings.keepPitch = line.keepPitch;
    settings.keepChannels = line.keepChannels;
    if (line.centre) settings.centreDb = ReadRealInRange(*line.centre, kDownmixLevelRange, "--centre");
    if (line.surround) settings.surroundDb = ReadRealInRange(*line.surround, kDownmixLevelRange, "--surround");
    if (line.bits) {
        if (*line.bits == "16")
            settings.outputFormat = OutputSampleFormat::Int16;
        else if (*line.bits == "24")
            settings.outputFormat = OutputSampleFormat::Int24;
        else if (*line.bits == "f32")
            settings.outputFormat = OutputSampleFormat::Float32;
        else
            throw SondrelError::Usage("--bits takes 16, 24 or f32, not '" + *line.bits + "'");
    }
    // Dither is on unless --no-dither is given.
    settings.dither = !line.noDither;
    if (line.loudness) settings.loudnessTarget = ReadRealInRange(*line.loudness, kLoudnessTargetRange, "--loudness");
    if (line.truePeak) settings.truePeakCeiling = ReadRealInRange(*line.truePeak, kTruePeakCeilingRange, "--true-peak");
    settings.input = InputOptionsFrom(line);
    settings.keepMetadata = !line.noMetadata;
    // In the order a conversion reads them; the bitrate, read first, is
    // checked where the values the encoder takes are known.
    if (line.fps) {
        // Both halves of IN:OUT are checked under the one name "--fps".
        RequireReal("--fps", *texts.inputFps);
        RequireReal("--fps", *texts.outputFps);
    }
    if (line.rate) RequireInteger("--rate", texts.outputRate);
    if (volume) RequireReal(line.normalise ? "--normalise" : "--amplify", texts.percentLR);
    if (line.right) RequireReal("--right", texts.percentR);
    return texts;
}

// Every option in kOptions is described here, so a new row needs a line here as well. The ranges
// written here (loudness, true peak, jobs) are plain text and are not read from the range
// constants that SettingsFrom and the job count actually use.
std::string UsageText() {
    return "Usage: sondrel-convert [OPTIONS] INPUT OUTPUT\n"
           "       sondrel-convert [OPTIONS] INPUT... -o DIR -e EXT [-j N]\n"
           "       sondrel-convert -m INPUT\n"
           "       sondrel-convert -i INPUT [--json]\n"
           "Converts an audio file (WAV, RF64, W64, AIFF, FLAC and what else libsndfile\n"
           "reads) or the audio track of a film (MKV, MP4, TS, VOB, AVI; AC3, DTS, AAC,\n"
           "...): volume or loudness, dynamic range, speed for a new video frame rate,\n"
           "sample rate. An OUTPUT ending in .mp2, .mp3 or .ac3 is encoded by besweet.exe\n"
           "from this program's folder, one ending in .flac is written as FLAC (16 or\n"
           "24 bits from --bits); any other name is written as a WAV file. Without\n"
           "options the samples are copied unchanged. INPUT \"-\" is standard input,\n"
           "OUTPUT \"-\" standard output; a device, pipe or socket is written in place,\n"
           "a symlink's target replaced.\n"
           "\n"
           "Volume and dynamics:\n"
           "  -n, --normalise PCT  normalise the loudest sample to PCT % of full scale\n"
           "  -a, --amplify PCT    amplify to PCT %\n"
           "  -r, --right PCT      the right channel gets PCT %, the left one the PCT\n"
           "                       of -n or -a (without it both channels get the same)\n"
           "  -L, --loudness LUFS  make the integrated loudness (EBU R128) LUFS, -60 to\n"
           "                       -10; instead of -n, -a and -r. Encoded output is\n"
           "                       decoded, measured and encoded once more when the\n"
           "                       encoder moved it off; AC3 carries it as dialnorm\n"
           "  -T, --true-peak DBTP with -L: keep the true peak at or below DBTP, -9 to 0\n"
           "                       (default -1); a limiter takes what the gain exceeds\n"
           "  -c, --compress DB    compress the dynamic range by DB (0 to 20) dB;\n"
           "                       needs -n, -a or -L\n"
           "  -m, --measure        print the loudness, loudness range, true peak and\n"
           "                       sample peak of INPUT and write nothing\n"
           "\n"
           "Films and their tracks:\n"
           "  -t, --track N        the N-th audio track (1 for the first; default: the\n"
           "                       container's default track, else the first)\n"
           "  -i, --info INPUT     list the audio tracks of INPUT and write nothing:\n"
           "                       codec, channels, rate, bits, language, title, default,\n"
           "                       duration, start against the picture in ms\n"
           "      --json           -i and -m print JSON on stdout, for scripts\n"
           "      --delay MS       shift the track by MS ms (decimal; negative: earlier),\n"
           "                       in the input's timeline: -f scales it with the speed\n"
           "      --no-sync        read the samples as they come, not placed by the\n"
           "                       container's timestamps (its start delay, gaps)\n"
           "      --no-metadata    carry nothing of what describes the input into the\n"
           "                       output (into WAV: a WAV input's bext, LIST/INFO and\n"
           "                       iXML, a film track's title and language; into MP3:\n"
           "                       the track's title and language as ID3)\n"
           "  A film's track is placed so that its first sample sits at the picture's\n"
           "  time 0; what reading mended or lost (damaged frames, gaps, a file that\n"
           "  breaks off) is told as warnings after the run.\n"
           "\n"
           "Speed and sample rate:\n"
           "  -s, --rate HZ        change the sample rate to HZ\n"
           "  -f, --fps IN:OUT     change the speed for a frame rate change, e.g. 25:23.976\n"
           "  -H, --high-quality   band-limited resampling (libsoxr) instead of linear\n"
           "                       interpolation\n"
           "  -p, --keep-pitch     with -f: change the speed but keep the pitch\n"
           "                       (Rubber Band); the rate change is band-limited\n"
           "\n"
           "Channels and sample format:\n"
           "  -k, --keep-channels  keep every channel of a multichannel input (WAV, and\n"
           "                       AC3 up to 5.1) instead of the stereo downmix\n"
           "      --centre DB      level of the centre channel in the downmix (default -3)\n"
           "      --surround DB    level of the surround channels in the downmix\n"
           "                       (default -3)\n"
           "      --bits FORMAT    WAV output as 16 (default), 24 or f32 (32-bit float);\n"
           "                       FLAC output as 16 or 24\n"
           "      --no-dither      round instead of dithering when more than 16 bits\n"
           "                       become 16\n"
           "\n"
           "Batch conversion:\n"
           "  -o, --output-folder DIR\n"
           "                       convert every INPUT into DIR (created if missing),\n"
           "                       named as the INPUT without its last extension,\n"
           "                       then \".\" and EXT\n"
           "  -e, --extension EXT  the output type of a batch, or of OUTPUT \"-\": wav,\n"
           "                       flac, mp2, mp3 or ac3\n"
           "  -j, --jobs N         convert N files at once, 1 to 99 (default: the\n"
           "                       number of cores)\n"
           "  A failing file does not stop the others; the last lines sum the batch\n"
           "  up and name the files that failed.\n"
           "\n"
           "Encoded output and the rest:\n"
           "  -b, --bitrate KBPS   bitrate of encoded output (default: 224, or for MP2 and\n"
           "                       MP3 the nearest to it that the output rate allows)\n"
           "  -q, --quiet          no progress bar; warnings (clipped samples) still show\n"
           "      --verbose        also the transcoder's own lines\n"
           "      --report-progress  progress as lines on stdout, \"Stage: writing\" and\n"
           "                       \"Progress: 42%\", for a program that runs this one\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Real numbers take \".\" as the decimal separator; a number that is no number\n"
           "is a usage error.\n"
           "\n"
           "Exit status: 0 written (in a batch: every file), 1 failed (in a batch: any\n"
           "file), 2 usage error; stopped by a signal, 128 + its number: 130 for\n"
           "SIGINT (Ctrl+C), 143 for SIGTERM, 129 for SIGHUP. A stopped run leaves no\n"
           "temporary file behind, and an older output of the same name as it was.\n";
}
