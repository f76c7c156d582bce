/*
 * Keeps members - 1 helper threads asleep between calls of Run. Run stores the work, resets
 * helpersBusy_ and bumps round_. Each helper then wakes on the new round, takes its stride of
 * pieces and counts itself off, while the caller does member 0's share and waits for the count to
 * reach zero. The destructor sets stopping_ and joins every helper.
 */
#include "base/parallel.h"

ThreadTeam::ThreadTeam(std::size_t members) {
    for (std::size_t member = 1; member < members; ++member) {
        helpers_.emplace_back([this, member] { Help(member); });
    }
}

ThreadTeam::~ThreadTeam() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

// Member m takes pieces m, m + members, m + 2 x members, ...
void ThreadTeam::DoShare(std::size_t member) {
    try {
        for (std::size_t piece = member; piece < pieces_; piece += Members()) (*work_)(piece);
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Only the first exception is kept, for Run to rethrow.
        if (!failure_) failure_ = std::current_exception();
    }
}

void ThreadTeam::Help(std::size_t member) {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing round_ with the last round seen also catches a Run that began before this
            // helper first waited.
            started_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
        }
        DoShare(member);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --helpersBusy_;
        }
        finished_.notify_one();
    }
}

void ThreadTeam::Run(std::size_t pieces, const std::function<void(std::size_t)>& work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        pieces_ = pieces;
        failure_ = nullptr;
        helpersBusy_ = helpers_.size();
        ++round_;
    }
    started_.notify_all();
    DoShare(0);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return helpersBusy_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
}
