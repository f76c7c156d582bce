// An open file descriptor with one owner, closed when that owner goes: it
// moves, it is never copied.
#pragma once

#include <unistd.h>

#include <utility>

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }

    // -1 when none is open.
    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }

    // Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(descriptor_, -1); }
    // Closes the one held (quietly), holding `descriptor` from now on.
    void Reset(int descriptor = -1) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};
