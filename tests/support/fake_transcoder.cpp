/*
 * Writes executable shell scripts named besweet.exe into a folder, and reads back the
 * NUL-separated argument list a recording script leaves there.
 */
#include "fake_transcoder.h"

#include <sys/stat.h>

// ": >" empties the file on every run, so only the latest call is kept.
const char* const kRecordArguments =
    "here=$(dirname \"$0\")\n"
    ": > \"$here/arguments\"\n"
    "input=\n"
    "output=\n"
    "previous=\n"
    "for argument in \"$@\"; do\n"
    "  printf '%s\\0' \"$argument\" >> \"$here/arguments\"\n"
    "  [ \"$previous\" = -input ] && input=$argument\n"
    "  [ \"$previous\" = -output ] && output=$argument\n"
    "  previous=$argument\n"
    "done\n";

void WriteFakeTranscoder(const std::string& folder, const std::string& body) {
    const std::string path = folder + "besweet.exe";
    WriteFile(path, "#!/bin/sh\n" + body);
    // The mode makes the script executable, so it can be started in place of the transcoder.
    chmod(path.c_str(), 0755);
}

std::vector<std::string> RecordedArguments(const std::string& folder) {
    const std::string text = ReadFile(folder + "arguments");
    std::vector<std::string> arguments;
    std::size_t begin = 0;
    // Splits on NUL; text after the last NUL is ignored.
    for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
        arguments.push_back(text.substr(begin, end - begin));
    }
    return arguments;
}
