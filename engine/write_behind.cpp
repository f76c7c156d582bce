/*
 * Runs the last write stage on a thread of its own. Write copies each block into a queue that
 * holds at most kBlocksBehind blocks, and Run takes them out in order, calls write_ without
 * holding the lock, and keeps each emptied vector in spare_ for reuse. The first exception write_
 * raises ends the thread and is rethrown by the next Write or Finish.
 */
#include "write_behind.h"

WriteBehind::WriteBehind(std::function<void(const double*, std::size_t)> write, std::size_t channels)
    : write_(std::move(write)), channels_(channels) {
    writer_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void WriteBehind::ThrowIfFailed() {
    if (failure_) std::rethrow_exception(failure_);
}

void WriteBehind::Write(const double* samples, std::size_t frames) {
    if (frames == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // With four blocks already waiting, a fifth Write blocks here until Run takes one out.
    changed_.wait(lock, [this] { return failure_ || waiting_.size() < kBlocksBehind; });
    ThrowIfFailed();
    std::vector<double> block;
    // A recycled vector keeps its capacity, so assign usually needs no new allocation.
    if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
    }
    block.assign(samples, samples + frames * channels_);
    waiting_.push_back(std::move(block));
    lock.unlock();
    changed_.notify_all();
}

void WriteBehind::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // writing_ keeps Finish waiting while a block already taken from the queue is still inside
    // write_.
    changed_.wait(lock, [this] { return failure_ || (waiting_.empty() && !writing_); });
    ThrowIfFailed();
}

void WriteBehind::Run() {
    for (;;) {
        std::vector<double> block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Stopping takes precedence over waiting blocks, which are dropped.
            if (stopping_) return;
            block = std::move(waiting_.front());
            waiting_.pop_front();
            writing_ = true;
        }
        try {
            write_(block.data(), block.size() / channels_);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            writing_ = false;
            changed_.notify_all();
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(block));
            writing_ = false;
        }
        changed_.notify_all();
    }
}
