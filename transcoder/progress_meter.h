// "Progress: N%" lines for a caller that shows a progress bar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

// Prints a line each time another whole per cent of the work is done.
class ProgressMeter {
public:
    ProgressMeter(std::uint64_t total, std::ostream& out) : total_(total), out_(out) {}

    void Advance(std::uint64_t amount) {
        done_ += amount;
        const int percent = total_ == 0 ? 100 : static_cast<int>(std::min(done_, total_) * 100 / total_);
        if (percent > lastShown_) {
            lastShown_ = percent;
            out_ << "Progress: " << percent << "%" << std::endl;
        }
    }

private:
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int lastShown_ = 0;
    std::ostream& out_;
};
