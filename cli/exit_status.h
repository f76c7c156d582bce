// How sondrel-convert ends, and the failure that ends it with status 1.
#pragma once

#include <csignal>
#include <string>

inline constexpr int kWritten = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// The shell's convention for a program that a signal ended: 130 for SIGINT,
// 143 for SIGTERM, 129 for SIGHUP. The converter stops cleanly on those
// signals and exits with the same status, so scripts see the same thing.
inline int StoppedBySignal(int signalNumber) {
    return 128 + signalNumber;
}

// A failure to report as it stands: exit status 1.
struct Failure {
    std::string message;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for any other.
inline std::string SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signalNumber);
    }
}
