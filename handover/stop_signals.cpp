#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t receivedSignal = 0;
int pipeEnds[2] = {-1, -1};

// Only async-signal-safe calls: a store and a write.
extern "C" void RememberStopSignal(int signalNumber) {
    const int savedErrno = errno;
    receivedSignal = signalNumber;
    if (pipeEnds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

bool SignalIgnored(int signalNumber) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void InstallStopHandler(void (*handler)(int)) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started stays ignored: that is
        // how nohup, or a shell running a job in the background, asks the
        // program to go on through a hang-up or an interrupt.
        if (SignalIgnored(signalNumber)) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: waits are interrupted
        sigaction(signalNumber, &action, nullptr);
    }
}

void CatchStopSignals() {
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
    }
    InstallStopHandler(RememberStopSignal);
}

int ReceivedStopSignal() {
    return receivedSignal;
}

int StopSignalDescriptor() {
    return pipeEnds[0];
}

void ForgetStopSignal() {
    receivedSignal = 0;
    if (pipeEnds[0] >= 0) {
        char bytes[64];
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {}
    }
}
