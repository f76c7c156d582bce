// How sondrel-convert ends: its exit status for each kind of failure.
#pragma once

#include <csignal>
#include <string>

#include "base/errors.h"

inline constexpr int kWritten = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// The shell's convention for a program that a signal ended: 130 for SIGINT,
// 143 for SIGTERM, 129 for SIGHUP. The converter stops cleanly on those
// signals and exits with the same status, so scripts see the same thing.
inline int StoppedBySignal(int signalNumber) {
    return 128 + signalNumber;
}

// Usage errors 2; a cancellation 128 + the stop signal that asked for it
// (1 when none did); every other failure 1.
inline int ExitStatusFor(ErrorKind kind, int stopSignal) {
    switch (kind) {
    case ErrorKind::Usage: return kUsageError;
    case ErrorKind::Cancelled: return stopSignal != 0 ? StoppedBySignal(stopSignal) : kFailed;
    case ErrorKind::Failure:
    case ErrorKind::NotAudio:
    case ErrorKind::SameFile:
    case ErrorKind::TranscoderNotStarted:
    case ErrorKind::TranscoderFailed: break;
    }
    return kFailed;
}

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for any other.
inline std::string SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signalNumber);
    }
}
