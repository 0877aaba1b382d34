// The stop request: a flag set by the signal handler and read by everyone else.
#include "platform/stop_request.h"

#include <pthread.h>

#include <atomic>

namespace {

// Lock-free, so the handler may set it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

// The signal that interrupts a thread's waiting call: ignored by default, so a stray one harms nothing.
constexpr int interruptSignal = SIGURG;

void OnInterrupt(int) {}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of a list from a pipe that never ends must return so the stop is seen.
    // SA_RESETHAND: the second signal of a kind takes its default action and ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no SA_RESTART: the waiting call returns
    sigaction(interruptSignal, &interrupt, nullptr);
}

void InterruptThread(pthread_t thread) { pthread_kill(thread, interruptSignal); }

bool StopRequested() { return stopSignal.load(std::memory_order_relaxed) != 0; }

int StopSignal() { return stopSignal.load(std::memory_order_relaxed); }

StopSignalsHeldOff::StopSignalsHeldOff() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeldOff::~StopSignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
