// Running independent pieces of one block's work on the machine's cores.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Calls work(0) ... work(count - 1), each on a thread of its own but the
// first, which runs on the caller's; returns when all have returned, and
// passes on the first exception any of them raised.
template <typename Work>
void RunInParallel(std::size_t count, Work work) {
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t index = 1; index < count; ++index) {
        threads.emplace_back([&, index] {
            try {
                work(index);
            } catch (...) {
                failures[index] = std::current_exception();
            }
        });
    }
    if (count > 0) {
        try {
            work(0);
        } catch (...) {
            failures[0] = std::current_exception();
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// How many threads are worth starting for `pieces` independent pieces.
inline std::size_t UsefulThreads(std::size_t pieces) {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(1, std::min(pieces, cores == 0 ? 1 : cores));
}
