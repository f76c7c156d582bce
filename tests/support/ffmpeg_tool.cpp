/*
 * Runs the ffmpeg tool as a child process and collects its stdout. On top of that it decodes
 * tracks to scaled doubles and corrupts chosen AC3 frames in place.
 */
#include "ffmpeg_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "temp_folder.h"

std::string RunFfmpeg(const std::string& arguments) {
    std::vector<std::string> words{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    std::istringstream split(arguments);
    for (std::string word; split >> word;) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    // When no pipe can be made, returns empty output without running ffmpeg.
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp("ffmpeg", argv.data());
        // When exec fails, the child exits with 127, so the exit check below fails the test.
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char block[65536];
    // Reading to end of file before waitpid keeps ffmpeg from blocking on a full pipe.
    for (ssize_t got; (got = read(out[0], block, sizeof block)) > 0;)
        output.append(block, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments;
    return output;
}

std::vector<double> FfmpegDecode(const std::string& file, int track) {
    const std::string bytes =
        RunFfmpeg("-i " + file + " -map 0:a:" + std::to_string(track) + " -f f64le -c:a pcm_f64le -");
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    // A sample of 0.5 becomes 16384.
    for (double& sample : samples) sample *= 32768.0;
    return samples;
}

void DamageAc3Frames(const std::string& file, const std::vector<int>& frameNumbers) {
    std::string bytes = ReadFile(file);
    std::vector<std::size_t> syncs;
    // Every 0x0B 0x77 pair counts as a frame start.
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        if (bytes[at] == '\x0B' && bytes[at + 1] == '\x77') syncs.push_back(at);
    }
    for (int number : frameNumbers) {
        // On failure ASSERT_LT returns from the function, so the file is left unwritten.
        ASSERT_LT(static_cast<std::size_t>(number), syncs.size());
        // XOR with 0x5A changes each of the 60 bytes at offsets 60 to 119 from the sync word.
        for (std::size_t i = 60; i < 120; ++i) bytes[syncs[static_cast<std::size_t>(number)] + i] ^= 0x5A;
    }
    WriteFile(file, bytes);
}
