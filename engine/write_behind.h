// Writing on a thread of its own: the last stages (rounding or dither, the
// file) run behind the ones before them, a few blocks at most.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WriteBehind {
public:
    // `write(samples, frames)` runs on the writing thread, block by block in
    // order; `channels` samples make a frame.
    WriteBehind(std::function<void(const double*, std::size_t)> write, std::size_t channels);
    // Stops the writing thread; blocks not yet written are dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands over a copy of the frames; waits while a few blocks are still
    // to be written. Passes on what the writing thread raised.
    void Write(const double* samples, std::size_t frames);
    // Waits until everything handed over is written; passes on what the
    // writing thread raised.
    void Finish();

private:
    void Run();
    void ThrowIfFailed();

    static constexpr std::size_t kBlocksBehind = 4;
    std::function<void(const double*, std::size_t)> write_;
    std::size_t channels_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<double>> waiting_;
    std::vector<std::vector<double>> spare_;
    bool writing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};
