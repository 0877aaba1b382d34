// The stop request: a flag set by the signal handler and read by everyone else, and the temporary
// files that an end at once by a second signal removes first.
#include "platform/stop_request.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Lock-free, so the handler may set it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The stop signals seen so far, one bit each: the second of a kind ends the program at once.
std::atomic<unsigned> seenSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The signal that interrupts a thread's waiting call: ignored by default, so a stray one harms nothing.
constexpr int interruptSignal = SIGURG;

// The temporary files being written, as the handler may read them: a fixed list of paths, each with
// its state, so that the handler neither allocates nor locks. More files at once than the list holds
// (one per job is usual) are written as before, only not removed by an end at once.
constexpr int heldFileCount = 256;
enum HeldState : int { heldFree = 0, heldCreating = 1, heldWritten = 2 };
struct HeldFile {
    std::atomic<int> state{heldFree};
    char path[PATH_MAX] = {};
};
HeldFile heldFiles[heldFileCount];
// Set by an end at once before it removes the files: no temporary file is created after it.
std::atomic<bool> endingAtOnce{false};
// How long an end at once waits for a file being created to be listed (one open(2), so a moment).
constexpr int creatingWaitMilliseconds = 1000;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Removes every temporary file being written; only async-signal-safe calls.
void RemoveTemporaryFiles() {
    endingAtOnce.store(true);
    for (HeldFile& file : heldFiles) {
        for (int waited = 0; file.state.load() == heldCreating && waited < creatingWaitMilliseconds; ++waited) {
            const timespec pause{0, 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (file.state.load() == heldWritten) unlink(file.path);
    }
}

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const unsigned bit = 1u << signal;
    if ((seenSignals.fetch_or(bit) & bit) != 0) {
        // The second of its kind: the program ends at once by the signal's default action, which
        // takes it as soon as this handler returns (the signal is blocked until then).
        RemoveTemporaryFiles();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    } else {
        int none = 0;
        stopSignal.compare_exchange_strong(none, signal);
    }
    errno = savedErrno;
}

void OnInterrupt(int) {}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of a list from a pipe that never ends must return so the stop is seen.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A run started under nohup keeps SIGHUP ignored, as it was asked.
        if (signal == SIGHUP && sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no SA_RESTART: the waiting call returns
    sigaction(interruptSignal, &interrupt, nullptr);
}

void InterruptThread(pthread_t thread) { pthread_kill(thread, interruptSignal); }

bool StopRequested() { return stopSignal.load(std::memory_order_relaxed) != 0; }

int StopSignal() { return stopSignal.load(std::memory_order_relaxed); }

int CreateTemporaryFile(const char* path, int flags, mode_t mode, int& held) {
    held = -1;
    // The file is listed before it exists and marked written once it does; a handler on this very
    // thread would wait for that forever, so the stop signals wait here meanwhile.
    const sigset_t stops = StopSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    const size_t length = std::strlen(path);
    for (int i = 0; i < heldFileCount && length < sizeof heldFiles[i].path; ++i) {
        int expected = heldFree;
        if (heldFiles[i].state.compare_exchange_strong(expected, heldCreating)) {
            held = i;
            std::memcpy(heldFiles[i].path, path, length + 1);
            break;
        }
    }
    int fd = -1;
    int error = EINTR;
    if (!endingAtOnce.load()) {
        fd = open(path, flags | O_CREAT | O_EXCL, mode);
        error = errno;
    }
    if (held >= 0) heldFiles[held].state.store(fd >= 0 ? heldWritten : heldFree);
    if (fd < 0) held = -1;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return fd;
}

void ForgetTemporaryFile(int held) {
    if (held >= 0 && held < heldFileCount) heldFiles[held].state.store(heldFree);
}

StopSignalsHeldOff::StopSignalsHeldOff() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeldOff::~StopSignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
