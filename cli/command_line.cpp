#include "command_line.h"

#include <array>

namespace {

struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
};

constexpr std::array<OptionSpec, 10> kOptions = {{
    {'n', "normalise", true},
    {'a', "amplify", true},
    {'r', "right", true},
    {'c', "compress", true},
    {'s', "rate", true},
    {'f', "fps", true},
    {'b', "bitrate", true},
    {'q', "quiet", false},
    {'h', "help", false},
    {0, "version", false},
}};

void Apply(CommandLine& line, const OptionSpec& option, const std::string& value) {
    const std::string name = option.longName;
    if (name == "normalise") line.normalise = value;
    else if (name == "amplify") line.amplify = value;
    else if (name == "right") line.right = value;
    else if (name == "compress") line.compress = value;
    else if (name == "rate") line.rate = value;
    else if (name == "fps") line.fps = value;
    else if (name == "bitrate") line.bitrate = value;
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
           "Converts a 16-bit stereo WAV file: volume, dynamic range, speed for a new\n"
           "video frame rate, sample rate. An OUTPUT ending in .mp2, .mp3 or .ac3 is\n"
           "encoded by besweet.exe from this program's folder; any other name is\n"
           "written as a WAV file. Without options the samples are copied unchanged.\n"
           "\n"
           "  -n, --normalise PCT  normalise the loudest sample to PCT % of full scale\n"
           "  -a, --amplify PCT    amplify to PCT %\n"
           "  -r, --right PCT      the right channel gets PCT %, the left one the PCT\n"
           "                       of -n or -a (without it both channels get the same)\n"
           "  -c, --compress DB    compress the dynamic range by DB (0 to 20) dB;\n"
           "                       needs -n or -a\n"
           "  -s, --rate HZ        change the sample rate to HZ\n"
           "  -f, --fps IN:OUT     change the speed for a frame rate change, e.g. 25:23.976\n"
           "  -b, --bitrate KBPS   bitrate of encoded output (default 224)\n"
           "  -q, --quiet          no progress bar\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Real numbers take \".\" as the decimal separator. Exit status: 0 written,\n"
           "1 failed, 2 usage error.\n";
}
