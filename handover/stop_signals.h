// SIGINT, SIGTERM and SIGHUP as a request to stop the work in progress
// (Ctrl+C, kill, the end of a session): caught, remembered, and announced on
// a descriptor that an event loop can watch. The handlers are installed
// without SA_RESTART, so a blocking wait returns with EINTR and can look.
#pragma once

// Installs the handlers; safe to call more than once. A signal that is
// ignored at the time (nohup) is left ignored.
void CatchStopSignals();

// 0 until one of the three signals arrived, then its number.
int ReceivedStopSignal();

// Becomes readable once a stop signal arrived (the read end of a pipe that
// the handler writes to); -1 before CatchStopSignals.
int StopSignalDescriptor();

// Forgets a signal that arrived (for tests that send themselves one).
void ForgetStopSignal();
