// SIGINT, SIGTERM and SIGHUP as a request to stop the work in progress
// (Ctrl+C, kill, the end of a session): caught, remembered, and announced on
// a descriptor that an event loop can watch. The handlers are installed
// without SA_RESTART, so a blocking wait returns with EINTR and can look.
#pragma once

// True when the signal is ignored: a program started ignoring a stop signal
// (nohup, a job in the background of a script) is meant to go on through
// it, and so are its children.
bool SignalIgnored(int signalNumber);

// Installs `handler` for SIGINT, SIGTERM and SIGHUP, leaving an ignored one
// ignored, without SA_RESTART.
void InstallStopHandler(void (*handler)(int));

// Installs the handlers that remember a stop signal; safe to call more than
// once.
void CatchStopSignals();

// 0 until one of the three signals arrived, then its number.
int ReceivedStopSignal();

// Becomes readable once a stop signal arrived (the read end of a pipe that
// the handler writes to); -1 before CatchStopSignals.
int StopSignalDescriptor();

// Forgets a signal that arrived (for tests that send themselves one).
void ForgetStopSignal();
