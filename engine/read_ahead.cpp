#include "read_ahead.h"

ReadAhead::ReadAhead(AudioInput& input, const ChannelMix& mix, std::size_t blockFrames)
    : input_(input), mix_(mix), blockFrames_(blockFrames) {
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
    std::vector<double> read(blockFrames_ * static_cast<std::size_t>(mix_.inputs));
    try {
        for (;;) {
            MixedBlock block;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
                if (stopping_) return;
                block = std::move(free_.back());
                free_.pop_back();
            }
            block.frames = input_.ReadSamples(read.data(), blockFrames_);
            ApplyChannelMix(mix_, read.data(), block.frames, block.samples.data());
            block.progress = input_.Progress();
            block.last = block.frames == 0 || input_.Finished();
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
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

MixedBlock& ReadAhead::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!current_.samples.empty()) {
        free_.push_back(std::move(current_));
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
    if (ready_.empty()) std::rethrow_exception(failure_);
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return current_;
}
