// A request to stop, made by SIGINT, SIGTERM or SIGHUP (the terminal or the ssh session closed): the
// batch finishes nothing new, the files being written are abandoned, and the program ends with 128 +
// the signal's number. Nothing is installed unless a program asks, so a library using the safe writer
// never sees a stop on its own.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <csignal>

// Catches SIGINT, SIGTERM and SIGHUP in the calling thread (install before any other thread starts).
// The first one asks the program to stop; a second one of the same kind ends it at once, as usual,
// after removing the temporary files being written (see CreateTemporaryFile). SIGHUP left ignored by
// whoever started the program (nohup) stays ignored.
void InstallStopSignals();

// Creates the new file `path` (open(2) with O_CREAT | O_EXCL and `flags`) as a temporary file that
// an end at once by a second signal removes before the program ends. Gives the descriptor and the
// place it holds in the list of such files (`held`, -1 when the list was full), or -1 and errno.
int CreateTemporaryFile(const char* path, int flags, mode_t mode, int& held);
// The temporary file is no longer to be removed by an end at once: it has been renamed or removed.
void ForgetTemporaryFile(int held);

// Whether a stop was asked for, and by which signal (0: none).
bool StopRequested();
int StopSignal();

// Cuts short a call of that thread that waits (a write to a pipe nobody reads, say), so that a
// stopped program is never held up by it: the call fails with EINTR. Needs InstallStopSignals.
void InterruptThread(pthread_t thread);

// Keeps SIGINT, SIGTERM and SIGHUP from reaching the threads started while it lives (they inherit the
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
