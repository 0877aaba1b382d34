// How the real program ends besides the user's own ways: no display it can show a window on, a signal
// at the key wait or in the dialog, a window the desktop destroys or whose connection it kills, and
// --help, which opens nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "zorva_run.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool xServerRegistered = (RegisterXServerEnvironment(), true);

Milliseconds Since(Clock::time_point start) { return std::chrono::duration_cast<Milliseconds>(Clock::now() - start); }

// A display number no X server uses, held by its lock file for the test's time so that no server
// starting meanwhile takes it. With `listening`, a socket accepts connections there and never answers:
// a server stopped or in the middle of restarting.
class ReservedDisplay {
public:
    explicit ReservedDisplay(bool listening) {
        const fs::path sockets = "/tmp/.X11-unix";
        std::error_code ignored;
        fs::create_directories(sockets, ignored);
        for (int n = firstNumber; n < lastNumber && number_ < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const fs::path socketPath = sockets / ("X" + std::to_string(n));
            if (fs::exists(socketPath)) {
                continue;
            }
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) {
                continue;
            }
            // The lock's format: the holder's process id in ten columns.
            char pid[16];
            std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            const bool written = write(fd, pid, std::strlen(pid)) == static_cast<ssize_t>(std::strlen(pid));
            close(fd);
            if (!written) {
                unlink(lock.c_str());
                continue;
            }
            number_ = n;
            lockPath_ = lock;
            socketPath_ = socketPath;
        }
        if (number_ >= 0 && listening) {
            Listen();
        }
    }
    ~ReservedDisplay() {
        if (listener_ >= 0) {
            close(listener_);
            unlink(socketPath_.c_str());
        }
        if (!lockPath_.empty()) {
            unlink(lockPath_.c_str());
        }
    }
    ReservedDisplay(const ReservedDisplay&) = delete;
    ReservedDisplay& operator=(const ReservedDisplay&) = delete;

    bool Ready(bool listening) const { return number_ >= 0 && (!listening || listener_ >= 0); }
    std::string Name() const { return ":" + std::to_string(number_); }

    // Whether a client has connected (and waits for the answer that never comes).
    bool WaitForClient(Milliseconds limit) const {
        pollfd wait{listener_, POLLIN, 0};
        return poll(&wait, 1, static_cast<int>(limit.count())) == 1;
    }

private:
    static constexpr int firstNumber = 600;
    static constexpr int lastNumber = 1000;

    void Listen() {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0) {
            if (listener_ >= 0) close(listener_);
            listener_ = -1;
        }
    }

    int number_ = -1;
    std::string lockPath_;
    fs::path socketPath_;
    int listener_ = -1;
};

class ZorvaEnding : public ZorvaRun {};

// No window nobody sees: without a display SDL's drivers could reach, the program fails at once and says
// why, instead of waiting for keys that can never come; nor does it end as if cancelled when it cannot
// show the dialog.
struct NoWindowCase {
    const char* name;
    std::vector<std::string> environment;  // "{free}" stands for a display number nobody uses
    bool withPicture;                      // a picture to show first, else the dialog comes first
    const char* message;
};

void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.name; }

class NoRealWindow : public ZorvaRun, public ::testing::WithParamInterface<NoWindowCase> {};

TEST_P(NoRealWindow, FailsAtOnceSayingWhy) {
    ReservedDisplay unused(false);
    ASSERT_TRUE(unused.Ready(false)) << "no free display number for the test";
    const auto withFreeNumber = [&](std::string text) {
        if (const size_t at = text.find("{free}"); at != std::string::npos) text.replace(at, 6, unused.Name());
        return text;
    };
    std::vector<std::string> environment;
    for (const std::string& entry : GetParam().environment) {
        environment.push_back(withFreeNumber(entry));
    }
    const std::string message = withFreeNumber(GetParam().message);
    const fs::path kite = ExamplePicture("kite.bmp");
    Start(GetParam().withPicture ? std::vector<std::string>{kite.string()} : std::vector<std::string>{}, {}, environment);
    ExpectFailedEnd(message);
}

INSTANTIATE_TEST_SUITE_P(ZorvaEnding, NoRealWindow,
                         ::testing::Values(
                             NoWindowCase{
                                 "DisplayUnset",
                                 {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                                 true,
                                 "zorva: cannot open a window: no display is named: neither DISPLAY nor WAYLAND_DISPLAY is set"},
                             NoWindowCase{"NoServerAtTheDisplay",
                                          {"DISPLAY={free}", "SDL_VIDEODRIVER"},
                                          true,
                                          "zorva: cannot open a window: the X11 display \"{free}\" cannot be reached"},
                             NoWindowCase{"OffscreenDriverAskedFor",
                                          {"SDL_VIDEODRIVER=offscreen"},
                                          true,
                                          "zorva: cannot open a window: SDL_VIDEODRIVER asks for \"offscreen\", which shows no "
                                          "window on the desktop"},
                             // GTK kept from the X display the window is on.
                             NoWindowCase{"DialogCannotBeShown",
                                          {"GDK_BACKEND=wayland"},
                                          false,
                                          "zorva: cannot show the open-file dialog: GTK cannot open the display"}),
                         [](const ::testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });

// A display that takes the connection and never answers holds the program inside Xlib: a signal still
// ends it there, by its default action (nothing is open yet to close in order).
TEST_F(ZorvaEnding, SignalEndsItWhileTheDisplayNeverAnswers) {
    ReservedDisplay silent(true);
    ASSERT_TRUE(silent.Ready(true)) << "cannot make a silent display for the test";
    Start({}, {}, {"DISPLAY=" + silent.Name(), "SDL_VIDEODRIVER"});
    ASSERT_TRUE(silent.WaitForClient(windowLimit)) << "the program never connected; stderr: " << ProgramErrors();
    SendSignal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(exitLimit);
    ASSERT_TRUE(status) << "still running " << exitLimit.count() << " ms after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << DescribeWaitStatus(*status);
}

// SIGINT (Ctrl-C in its terminal), SIGTERM (the desktop logging out, kill) and SIGHUP (its terminal
// closed) end the program as promptly as the user ending it, with status 0, at the key wait and in
// the dialog alike.
struct SignalCase {
    const char* name;
    int signal;
    bool inTheDialog;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndSignal : public ZorvaRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndSignal, EndsInOrder) {
    const fs::path kite = ExamplePicture("kite.bmp");
    if (GetParam().inTheDialog) {
        Start({});
        const std::optional<XWindowId> dialog = OpenFileDialog();
        ASSERT_TRUE(dialog);
    } else {
        Start({kite.string()});
        const std::optional<XWindowId> window = MainWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(WaitForResultScreen(*window, kite));
    }
    const Clock::time_point sent = Clock::now();
    SendSignal(GetParam().signal);
    ExpectCleanEnd();
    ReportTiming(std::string(GetParam().name) + ": the signal to the end", Since(sent));
    EXPECT_TRUE(WaitForNoWindow(ExactTitle("Load Image:"), windowLimit)) << "the dialog stays on screen";
}

INSTANTIATE_TEST_SUITE_P(
    ZorvaEnding, EndSignal,
    ::testing::Values(SignalCase{"SigtermAtTheKeyWait", SIGTERM, false}, SignalCase{"SigintAtTheKeyWait", SIGINT, false},
                      SignalCase{"SigtermInTheDialog", SIGTERM, true}, SignalCase{"SigintInTheDialog", SIGINT, true},
                      SignalCase{"SighupAtTheKeyWait", SIGHUP, false}, SignalCase{"SighupInTheDialog", SIGHUP, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// The desktop takes the window away: destroyed, the program ends in order; with its connection killed
// (a desktop's "force quit", or the X server going away) it fails and says so. Either way it does not
// run on invisibly, before GTK has started, in the dialog, or after it (GTK's error handler in place).
enum class Moment { keyWait, dialog, keyWaitAfterTheDialog };

struct GoneWindowCase {
    const char* name;
    Moment moment;
    bool killClient;
};

void PrintTo(const GoneWindowCase& c, std::ostream* out) { *out << c.name; }

class GoneWindow : public ZorvaRun, public ::testing::WithParamInterface<GoneWindowCase> {};

TEST_P(GoneWindow, EndsTheProgram) {
    const Moment moment = GetParam().moment;
    const fs::path kite = top / "kite.bmp";
    fs::copy_file(ExamplePicture("kite.bmp"), kite);
    Start(moment == Moment::keyWait ? std::vector<std::string>{kite.string()} : std::vector<std::string>{});
    if (moment != Moment::keyWait) {
        const std::optional<XWindowId> dialog = OpenFileDialog();
        ASSERT_TRUE(dialog);
        if (moment == Moment::keyWaitAfterTheDialog) {
            AnswerDialog(*dialog, kite.filename().string());
        }
    }
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    if (moment != Moment::dialog) {
        ASSERT_TRUE(WaitForResultScreen(*window, kite));
    }
    if (GetParam().killClient) {
        EXPECT_EQ(KillWindowsClient(*window), "");
        ExpectFailedEnd("zorva: lost the connection to the display \"" + std::string(std::getenv("DISPLAY")) + "\"");
    } else {
        EXPECT_EQ(DestroyWindow(*window), "");
        ExpectCleanEnd();
    }
    EXPECT_TRUE(WaitForNoWindow(ExactTitle("Load Image:"), windowLimit)) << "the dialog stays on screen";
}

INSTANTIATE_TEST_SUITE_P(ZorvaEnding, GoneWindow,
                         ::testing::Values(GoneWindowCase{"DestroyedAtTheKeyWait", Moment::keyWait, false},
                                           GoneWindowCase{"DestroyedInTheDialog", Moment::dialog, false},
                                           GoneWindowCase{"DestroyedAtTheKeyWaitAfterTheDialog", Moment::keyWaitAfterTheDialog,
                                                          false},
                                           GoneWindowCase{"ClientKilledAtTheKeyWait", Moment::keyWait, true},
                                           GoneWindowCase{"ClientKilledInTheDialog", Moment::dialog, true}),
                         [](const ::testing::TestParamInfo<GoneWindowCase>& info) { return std::string(info.param.name); });

// --help says the usage and ends; without a display it would fail if it opened anything.
TEST_F(ZorvaEnding, HelpSaysTheUsageAndOpensNothing) {
    Start({"--help"}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    ExpectCleanEnd();
    const std::string usage = ProgramOutput();
    EXPECT_TRUE(usage.starts_with("Usage: zorva [PICTURE]\n")) << usage;
    for (const char* part : {"Escape", "--version"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << "no " << part << " in: " << usage;
    }
    EXPECT_EQ(ProgramErrors(), "");
}

}  // namespace
