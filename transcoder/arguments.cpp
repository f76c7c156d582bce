/*
 * Builds a TranscodeRequest by walking the arguments once with a cursor: the core group first,
 * then exactly one encoder group, then nothing more. Each group opens with its name token and ends
 * at a ")" token. The options in between fill optionals, which refuse repeats and show after the
 * ")" what is missing; only then are the values copied into the request. Which options an encoder
 * group accepts comes from the kEncoderGroups table. Every failure is thrown as a usage error.
 */
#include "arguments.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/errors.h"
#include "base/number_text.h"

namespace {

// Walks the argument list one element at a time.
class ArgumentCursor {
public:
    // Keeps a reference, so the vector must outlive the cursor, as it does in ParseArguments.
    explicit ArgumentCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool AtEnd() const { return position_ == arguments_.size(); }
    // Valid only when AtEnd is false; ParseArguments checks that first.
    const std::string& Peek() const { return arguments_[position_]; }

    // `what` names the awaited element for the error. At the end of the list, Take("the bitrate
    // after \"-b\"") reports "missing the bitrate after "-b" at the end of the arguments".
    const std::string& Take(const std::string& what) {
        if (AtEnd()) throw SondrelError::Usage("missing " + what + " at the end of the arguments");
        return arguments_[position_++];
    }

    // The token must match whole: "-core" without its parenthesis is refused.
    void Expect(const std::string& token) {
        const std::string& found = Take("\"" + token + "\"");
        if (found != token) throw SondrelError::Usage("expected \"" + token + "\", found \"" + found + "\"");
    }

private:
    const std::vector<std::string>& arguments_;
    std::size_t position_ = 0;
};

// A whole number of kilobits per second, in the integer forms that the
// window's bitrate box takes ("224", "$E0", "0xE0"), above 0.
int ParseBitrate(const std::string& text) {
    const std::optional<std::int32_t> value = IntegerOfText(text);
    // Only a lower bound is kept here: "0" and "-5" are refused, and no upper limit is checked.
    if (value && *value > 0) return *value;
    throw SondrelError::Usage("bitrate \"" + text + "\" is not a whole number of kbps");
}

// A whole number of dB from -31 to -1, in the same integer forms.
int ParseDialnorm(const std::string& text) {
    const std::optional<std::int32_t> value = IntegerOfText(text);
    // Both ends are included: "-31" and "-1" pass, while "-32" and "0" are refused.
    if (value && *value >= -31 && *value <= -1) return *value;
    throw SondrelError::Usage("dialnorm \"" + text + "\" is not a whole number of dB from -31 to -1");
}

StereoMode ParseStereoMode(const std::string& text) {
    if (text == "j") return StereoMode::Joint;
    if (text == "s") return StereoMode::Plain;
    throw SondrelError::Usage("stereo mode \"" + text + "\" is neither \"j\" (joint stereo) nor \"s\" (stereo)");
}

template <typename T>
void SetOnce(std::optional<T>& slot, T value, const std::string& option, const std::string& group) {
    if (slot) throw SondrelError::Usage("option \"" + option + "\" given twice in \"" + group + "\"");
    slot = std::move(value);
}

void ParseCoreGroup(ArgumentCursor& cursor, TranscodeRequest& request) {
    const std::string group = "-core(";
    cursor.Expect(group);
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<bool> measure;
    for (;;) {
        // If the list ends inside the group, the error says the ")" closing "-core(" is missing.
        const std::string& option = cursor.Take("\")\" closing \"" + group + "\"");
        if (option == ")") break;
        if (option == "-input") {
            // The value is taken by Take without any check, so "-input )" takes ")" as the file
            // name rather than as the group's end.
            SetOnce(input, cursor.Take("the input file name after \"-input\""), option, group);
        } else if (option == "-output") {
            SetOnce(output, cursor.Take("the output file name after \"-output\""), option, group);
        } else if (option == "-measure") {
            SetOnce(measure, true, option, group);
        } else {
            throw SondrelError::Usage("unknown option \"" + option + "\" in \"" + group + "\"");
        }
    }
    // Checked after the ")" because the options may come in any order.
    if (!input) throw SondrelError::Usage("\"" + group + "\" names no input file (-input)");
    if (!output) throw SondrelError::Usage("\"" + group + "\" names no output file (-output)");
    request.inputFileName = *input;
    request.outputFileName = *output;
    request.measure = measure.value_or(false);
}

// The options one encoder group allows: "-m" and the protection flag are the
// MPEG encoders' only; every encoder needs "-b".
struct EncoderGroup {
    // The group's opening token, "(" included.
    const char* name;
    OutputFormat format;
    bool takesStereoMode;
    const char* protectionFlag;  // nullptr when the encoder has none
    bool takesDialnorm;
    bool takesTags;  // ID3 title and language
};

// The names are distinct, so at most one entry matches a token. MP2 protects with "-e", MP3 with
// "-p", and AC3 has no protection flag.
constexpr EncoderGroup kEncoderGroups[] = {
    {"-2lame(", OutputFormat::Mp2, true, "-e", false, false},
    {"-lame(", OutputFormat::Mp3, true, "-p", false, true},
    {"-ac3enc(", OutputFormat::Ac3, false, nullptr, true, false},
};

void ParseEncoderGroup(ArgumentCursor& cursor, TranscodeRequest& request) {
    const std::string& name = cursor.Take("an encoder (\"-2lame(\", \"-lame(\" or \"-ac3enc(\")");
    const EncoderGroup* group = nullptr;
    for (const EncoderGroup& candidate : kEncoderGroups) {
        if (name == candidate.name) group = &candidate;
    }
    if (!group) {
        throw SondrelError::Usage("unknown encoder \"" + name +
                                  "\" (expected \"-2lame(\", \"-lame(\" or \"-ac3enc(\")");
    }

    std::optional<StereoMode> mode;
    std::optional<bool> protection;
    std::optional<int> bitrate;
    std::optional<int> dialnorm;
    std::optional<std::string> title;
    std::optional<std::string> language;
    for (;;) {
        const std::string& option = cursor.Take("\")\" closing \"" + name + "\"");
        if (option == ")") break;
        // An option the group does not allow falls through to the final else. "-m" inside
        // "-ac3enc(" is therefore reported as unknown, not as misplaced.
        if (option == "-m" && group->takesStereoMode) {
            SetOnce(mode, ParseStereoMode(cursor.Take("the stereo mode after \"-m\"")), option, name);
        } else if (group->protectionFlag && option == group->protectionFlag) {
            SetOnce(protection, true, option, name);
        } else if (option == "-b") {
            SetOnce(bitrate, ParseBitrate(cursor.Take("the bitrate after \"-b\"")), option, name);
        } else if (option == "-dialnorm" && group->takesDialnorm) {
            SetOnce(dialnorm, ParseDialnorm(cursor.Take("the dialogue level after \"-dialnorm\"")), option, name);
        } else if (option == "-title" && group->takesTags) {
            SetOnce(title, cursor.Take("the title after \"-title\""), option, name);
        } else if (option == "-language" && group->takesTags) {
            SetOnce(language, cursor.Take("the language after \"-language\""), option, name);
        } else {
            throw SondrelError::Usage("unknown option \"" + option + "\" in \"" + name + "\"");
        }
    }
    // A stereo mode is required only where the table allows one; for AC3 the Joint default below
    // is stored unused.
    if (group->takesStereoMode && !mode)
        throw SondrelError::Usage("\"" + name + "\" needs a stereo mode (-m j or -m s)");
    if (!bitrate) throw SondrelError::Usage("\"" + name + "\" needs a bitrate (-b <kbps>)");

    request.format = group->format;
    request.stereoMode = mode.value_or(StereoMode::Joint);
    request.errorProtection = protection.value_or(false);
    request.bitrateKbps = *bitrate;
    // Stays empty unless "-dialnorm" was given, which keeps the encoder's own default.
    request.dialnorm = dialnorm;
    request.title = title.value_or("");
    request.language = language.value_or("");
}

}  // namespace

// The order is fixed: arguments starting with an encoder group fail with expected "-core(".
TranscodeRequest ParseArguments(const std::vector<std::string>& arguments) {
    ArgumentCursor cursor(arguments);
    TranscodeRequest request;
    ParseCoreGroup(cursor, request);
    ParseEncoderGroup(cursor, request);
    // Anything left after the encoder group's ")" is refused rather than ignored.
    if (!cursor.AtEnd())
        throw SondrelError::Usage("unexpected argument \"" + cursor.Peek() + "\" after the encoder options");
    return request;
}

std::string UsageText() {
    return "usage: besweet.exe -core( -input <wav> -output <file> [-measure] ) <encoder>\n"
           "  -measure: decode the output and print its loudness and true peak\n"
           "encoders:\n"
           "  -2lame( -m j|s [-e] -b <kbps> )   MP2 (joint or plain stereo, error protection)\n"
           "  -lame( -m j|s [-p] -b <kbps> [-title <text>] [-language <code>] )\n"
           "                                    MP3 (joint or plain stereo, CRC protection,\n"
           "                                    ID3v2 title and language)\n"
           "  -ac3enc( -b <kbps> [-dialnorm <dB>] )\n"
           "                                    AC3, mono to 5.1 (dialogue level -31 to -1)\n";
}
