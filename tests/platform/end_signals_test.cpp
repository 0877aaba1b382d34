// SIGINT, SIGTERM and SIGHUP only noted for the waits to act on; the second one ends the program at once; one
// the program was started with ignored stays ignored. Each case runs in a child of its own (a death
// test): the handlers and the note belong to the whole process.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/desktop_helpers.h"

namespace {

constexpr int notedStatus = 0;
constexpr int notNotedStatus = 3;
constexpr int survivedSecondStatus = 4;

struct SignalCase {
    const char* name;
    int signal;
};

const SignalCase signalCases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

[[noreturn]] void RaiseTwice(int signal) {
    CatchEndSignals();
    std::raise(signal);
    if (EndSignalReceived() != signal) {
        std::_Exit(notNotedStatus);
    }
    std::raise(signal);
    std::_Exit(survivedSecondStatus);
}

[[noreturn]] void RaiseWhileIgnored(int signal) {
    std::signal(signal, SIG_IGN);
    CatchEndSignals();
    std::raise(signal);
    std::_Exit(EndSignalReceived() == 0 ? notedStatus : notNotedStatus);
}

// Blocked by whoever started the program, the signal would wait forever behind the mask.
[[noreturn]] void RaiseAfterBlocked(int signal) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    CatchEndSignals();
    std::raise(signal);
    std::_Exit(EndSignalReceived() == signal ? notedStatus : notNotedStatus);
}

}  // namespace

TEST(EndSignals, TheFirstIsNotedAndTheSecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(RaiseTwice(c.signal), ::testing::KilledBySignal(c.signal), "");
    }
}

TEST(EndSignals, IgnoredAtStartStaysIgnoredAndBlockedIsLetThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(RaiseWhileIgnored(c.signal), ::testing::ExitedWithCode(notedStatus), "");
        EXPECT_EXIT(RaiseAfterBlocked(c.signal), ::testing::ExitedWithCode(notedStatus), "");
    }
}
