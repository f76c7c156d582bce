/*
 * A reading thread decodes and mixes the input into blocks taken from a free list and queues them
 * as ready. The caller takes them through Next, which hands the previous block back for reuse.
 * Both sides share the free list, the ready queue, the stop flag and the stored failure under one
 * mutex, with one condition variable notified on every change. The fixed pool of blocks bounds
 * memory, and an exception on the reading thread reaches the caller through Next.
 */
#include "read_ahead.h"

#include <algorithm>

namespace {

// Decoded and mixed this many frames at a time, so that the decoded frames
// are still in the processor's caches when they are mixed.
constexpr std::size_t kMixFrames = 2048;

}  // namespace

ReadAhead::ReadAhead(AudioInput& input, const ChannelMix& mix, std::size_t blockFrames)
    : input_(input), mix_(mix), blockFrames_(blockFrames) {
    // The pool is filled before the thread starts, so the reader can fill at most kBlocksAhead
    // blocks before the caller hands one back.
    for (std::size_t i = 0; i < kBlocksAhead; ++i) {
        MixedBlock block;
        block.samples.resize(blockFrames * static_cast<std::size_t>(mix.outputs));
        free_.push_back(std::move(block));
    }
    reader_ = std::thread([this] { Read(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void ReadAhead::Read() {
    std::vector<double> decoded(kMixFrames * static_cast<std::size_t>(mix_.inputs));
    const auto outputs = static_cast<std::size_t>(mix_.outputs);
    try {
        for (;;) {
            MixedBlock block;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
                // Stopping is checked before taking a block, so the destructor's join returns even
                // while blocks wait unread.
                if (stopping_) return;
                block = std::move(free_.back());
                free_.pop_back();
            }
            block.frames = 0;
            block.last = false;
            // The block fills in chunks of at most kMixFrames, each mixed straight into its place;
            // for example, 5000 block frames give chunks of 2048, 2048 and 904.
            while (block.frames < blockFrames_) {
                const std::size_t got =
                    input_.ReadSamples(decoded.data(), std::min(kMixFrames, blockFrames_ - block.frames));
                ApplyChannelMix(mix_, decoded.data(), got, block.samples.data() + block.frames * outputs);
                block.frames += got;
                // A read of nothing or the input's end marks the block last, and the thread
                // returns once it has queued it.
                if (got == 0 || input_.Finished()) {
                    block.last = true;
                    break;
                }
            }
            block.progress = input_.Progress();
            const bool last = block.last;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ready_.push_back(std::move(block));
            }
            changed_.notify_all();
            if (last) return;
        }
    } catch (...) {
        {
            // Next rethrows this only once the ready blocks queued before it are used up.
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

MixedBlock& ReadAhead::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block handed out last time is the caller's until this call, so it returns to the free
    // list only now; the notification wakes a reader waiting for it.
    if (!current_.samples.empty()) {
        free_.push_back(std::move(current_));
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
    // Waking with nothing ready can only mean that the reader failed.
    if (ready_.empty()) std::rethrow_exception(failure_);
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return current_;
}
