// A request to stop, made by SIGINT or SIGTERM: the batch finishes nothing new, the files being
// written are abandoned, and the program ends with 128 + the signal's number. Nothing is installed
// unless a program asks, so a library using the safe writer never sees a stop on its own.
#pragma once

#include <pthread.h>

#include <csignal>

// Catches SIGINT and SIGTERM in the calling thread (install before any other thread starts). The
// first one asks the program to stop; a second one of the same kind ends it at once, as usual.
void InstallStopSignals();

// Whether a stop was asked for, and by which signal (0: none).
bool StopRequested();
int StopSignal();

// Cuts short a call of that thread that waits (a write to a pipe nobody reads, say), so that a
// stopped program is never held up by it: the call fails with EINTR. Needs InstallStopSignals.
void InterruptThread(pthread_t thread);

// Keeps SIGINT and SIGTERM from reaching the threads started while it lives (they inherit the
// mask), so only the thread that installed the handler is interrupted; restores the mask after.
class StopSignalsHeldOff {
public:
    StopSignalsHeldOff();
    ~StopSignalsHeldOff();
    StopSignalsHeldOff(const StopSignalsHeldOff&) = delete;
    StopSignalsHeldOff& operator=(const StopSignalsHeldOff&) = delete;

private:
    sigset_t previous_;
};
