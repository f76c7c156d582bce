// Reading, decoding and mixing on a thread of their own, a few blocks ahead
// of the stages that follow, so that they overlap with the rest of the work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/channel_mix.h"
#include "io/audio_input.h"

// One block of mixed frames and how far the input had been read with it.
struct MixedBlock {
    std::vector<double> samples;  // interleaved, the mix's output channels, 16-bit scale
    std::size_t frames = 0;
    int progress = 0;
    bool last = false;  // the input has ended with this block
};

class ReadAhead {
public:
    // Starts reading `input` through `mix` in blocks of `blockFrames`,
    // holding at most a few blocks at a time (fixed memory).
    ReadAhead(AudioInput& input, const ChannelMix& mix, std::size_t blockFrames);
    // Stops the reading thread, wherever it is.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, the caller's to change until the next call, when it
    // goes back for reuse. Passes on what the reading thread raised.
    MixedBlock& Next();

private:
    void Read();

    static constexpr std::size_t kBlocksAhead = 4;
    AudioInput& input_;
    const ChannelMix& mix_;
    std::size_t blockFrames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<MixedBlock> ready_;
    std::vector<MixedBlock> free_;
    MixedBlock current_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread reader_;
};
