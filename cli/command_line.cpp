#include "command_line.h"

#include <array>

namespace {

struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {'n', "normalise", true},
    {'a', "amplify", true},
    {'r', "right", true},
    {'c', "compress", true},
    {'s', "rate", true},
    {'f', "fps", true},
    {'b', "bitrate", true},
    {'H', "high-quality", false},
    {'p', "keep-pitch", false},
    {'k', "keep-channels", false},
    {0, "centre", true},
    {0, "surround", true},
    {0, "bits", true},
    {0, "no-dither", false},
    {'L', "loudness", true},
    {'T', "true-peak", true},
    {'m', "measure", false},
    {'q', "quiet", false},
    {'h', "help", false},
    {0, "version", false},
};

void Apply(CommandLine& line, const OptionSpec& option, const std::string& value) {
    const std::string name = option.longName;
    if (name == "normalise") line.normalise = value;
    else if (name == "amplify") line.amplify = value;
    else if (name == "right") line.right = value;
    else if (name == "compress") line.compress = value;
    else if (name == "rate") line.rate = value;
    else if (name == "fps") line.fps = value;
    else if (name == "bitrate") line.bitrate = value;
    else if (name == "high-quality") line.highQuality = true;
    else if (name == "keep-pitch") line.keepPitch = true;
    else if (name == "keep-channels") line.keepChannels = true;
    else if (name == "centre") line.centre = value;
    else if (name == "surround") line.surround = value;
    else if (name == "bits") line.bits = value;
    else if (name == "no-dither") line.noDither = true;
    else if (name == "loudness") line.loudness = value;
    else if (name == "true-peak") line.truePeak = value;
    else if (name == "measure") line.measure = true;
    else if (name == "quiet") line.quiet = true;
    else if (name == "help") line.help = true;
    else if (name == "version") line.version = true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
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
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) attached = argument.substr(equals + 1);
            shown = "--" + name;
            for (const OptionSpec& candidate : kOptions) {
                if (name == candidate.longName) option = &candidate;
            }
        } else {
            shown = argument.substr(0, 2);
            if (argument.size() > 2) attached = argument.substr(2);
            for (const OptionSpec& candidate : kOptions) {
                if (candidate.shortName == argument[1]) option = &candidate;
            }
        }
        if (option == nullptr) throw UsageError{"unknown option '" + shown + "'"};

        if (!option->takesValue) {
            if (attached) throw UsageError{"option '" + shown + "' takes no value"};
            Apply(line, *option, {});
        } else if (attached) {
            Apply(line, *option, *attached);
        } else if (i + 1 < arguments.size()) {
            Apply(line, *option, arguments[++i]);
        } else {
            throw UsageError{"option '" + shown + "' needs a value"};
        }
    }
    return line;
}

std::string UsageText() {
    return "Usage: sondrel-convert [OPTIONS] INPUT OUTPUT\n"
           "       sondrel-convert -m INPUT\n"
           "Converts an audio file (WAV, RF64, W64, AIFF, FLAC and what else libsndfile\n"
           "reads): volume or loudness, dynamic range, speed for a new video frame rate,\n"
           "sample rate. An OUTPUT ending in .mp2, .mp3 or .ac3 is encoded by besweet.exe\n"
           "from this program's folder; any other name is written as a WAV file. Without\n"
           "options the samples are copied unchanged.\n"
           "\n"
           "Volume and dynamics:\n"
           "  -n, --normalise PCT  normalise the loudest sample to PCT % of full scale\n"
           "  -a, --amplify PCT    amplify to PCT %\n"
           "  -r, --right PCT      the right channel gets PCT %, the left one the PCT\n"
           "                       of -n or -a (without it both channels get the same)\n"
           "  -L, --loudness LUFS  make the integrated loudness (EBU R128) LUFS, -60 to\n"
           "                       -10; instead of -n, -a and -r\n"
           "  -T, --true-peak DBTP with -L: keep the true peak at or below DBTP, -9 to 0\n"
           "                       (default -1); a limiter takes what the gain exceeds\n"
           "  -c, --compress DB    compress the dynamic range by DB (0 to 20) dB;\n"
           "                       needs -n, -a or -L\n"
           "  -m, --measure        print the loudness, loudness range, true peak and\n"
           "                       sample peak of INPUT and write nothing\n"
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
           "  -k, --keep-channels  keep every channel of a multichannel input (WAV and\n"
           "                       AC3 output) instead of the stereo downmix\n"
           "      --centre DB      level of the centre channel in the downmix (default -3)\n"
           "      --surround DB    level of the surround channels in the downmix\n"
           "                       (default -3)\n"
           "      --bits FORMAT    WAV output as 16 (default), 24 or f32 (32-bit float)\n"
           "      --no-dither      round instead of dithering when more than 16 bits\n"
           "                       become 16\n"
           "\n"
           "Encoded output and the rest:\n"
           "  -b, --bitrate KBPS   bitrate of encoded output (default 224)\n"
           "  -q, --quiet          no progress bar\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Real numbers take \".\" as the decimal separator. Exit status: 0 written,\n"
           "1 failed, 2 usage error.\n";
}
