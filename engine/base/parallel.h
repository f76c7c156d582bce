// Running the independent pieces of one block's work side by side on the
// machine's cores.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How many threads are worth having for `pieces` independent pieces.
inline std::size_t UsefulThreads(std::size_t pieces) {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(1, std::min(pieces, cores == 0 ? 1 : cores));
}

// A few threads kept for the whole of a conversion, so that handing them
// each block's pieces costs a wake-up, not a thread's start.
class ThreadTeam {
public:
    // `members` threads in all, the caller's own included.
    explicit ThreadTeam(std::size_t members);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::size_t Members() const { return helpers_.size() + 1; }

    // Calls work(0) ... work(pieces - 1), spread over the team (the caller
    // takes its share), and returns when all have returned; passes on the
    // first exception any of them raised.
    void Run(std::size_t pieces, const std::function<void(std::size_t)>& work);

private:
    void Help(std::size_t member);
    void DoShare(std::size_t member);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t pieces_ = 0;
    std::size_t round_ = 0;  // counts the calls of Run
    std::size_t helpersBusy_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
};
