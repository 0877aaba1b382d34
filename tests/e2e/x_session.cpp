// The private X server of the end-to-end tests: Xvfb picks a free display itself and writes its number
// to a pipe, so parallel runs never collide. No window manager runs: the tests do what one would.
#include "x_session.h"

// GoogleTest first: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
// A loaded two-core machine can take a while to bring up a server.
constexpr Milliseconds serverStartLimit{30000};
// How long TearDown waits after SIGTERM before it kills the server outright.
constexpr Milliseconds serverStopLimit{5000};
// One 1280x1024 screen at 24 bits and no TCP listening, so only local clients reach it; the 100000
// ms autorepeat delay keeps a key held by HoldKey from repeating while the program reacts to it.
const std::vector<std::string> serverArguments = {"-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-ardelay", "100000"};

// The single Xlib connection that every request in this file shares; it is null until StartServer
// connects and again after TearDown, and each entry point checks that first.
Display* display = nullptr;
// Returned by XServerProblem; this starting text covers a test program that never registered the
// environment, and SetUp replaces it with empty on success.
std::string problem = "the X server was never started";
// Written only by RecordXError; each caller sets it to 0, makes its request, then XSync so that
// any error for that request has arrived before the value is read.
int lastXError = 0;

// Requests on a window that has just gone away must fail the test, not end the test program.
int RecordXError(Display* /*unused*/, XErrorEvent* event) {
    // Returning keeps the test program alive; the code is read by the caller after its XSync.
    lastXError = event->error_code;
    return 0;
}

// A missing or unreadable file gives an empty string, which only shortens the failure message it
// goes into.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the display number Xvfb writes once it accepts clients; empty when it ends or times out first.
std::string ReadDisplayNumber(int fd) {
    // One deadline for the whole number, so repeated wakeups cannot stretch the wait past
    // serverStartLimit.
    const Clock::time_point deadline = Clock::now() + serverStartLimit;
    std::string number;
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        // Both a timeout (0) and an interrupted poll (-1) loop back to the deadline check.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c = 0;
        // Read returns 0 once Xvfb has ended and its write end is closed; this ends the wait early
        // only because the parent closed its own copy of that end.
        if (read(fd, &c, 1) != 1) {
            return {};
        }
        // The number ends at the newline: "1\n" gives "1", and the digits are not checked.
        if (c == '\n') {
            return number;
        }
        number += c;
    }
    return {};
}

// Registered as a GoogleTest global environment, so SetUp runs once before the first test and
// TearDown once after the last.
class XServerEnvironment : public ::testing::Environment {
public:
    // A server that cannot start is no reason to skip: every test then fails, saying why.
    void SetUp() override { problem = StartServer(); }

    // The connection is closed before the server stops, so Xlib never sees its server go away
    // under an open display.
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
            display = nullptr;
        }
        problem = "the X server has been stopped";
        if (server_.Started()) {
            // A SIGTERM first, and a forced kill only if the server has not ended within
            // serverStopLimit.
            kill(server_.Pid(), SIGTERM);
            if (!server_.WaitForExit(serverStopLimit)) {
                server_.Kill();
            }
        }
        unlink(logPath_.c_str());
    }

private:
    // Returns empty on success, otherwise the reason that SetUp stores for XServerProblem.
    std::string StartServer() {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (FindInPath(tool).empty()) {
                return std::string(tool) +
                       " is not installed: the end-to-end tests need Xvfb and xdotool "
                       "(scripts/install-deps.sh installs them)";
            }
        }
        // The write end is named to Xvfb by -displayfd, and the read end stays here for
        // ReadDisplayNumber.
        int channel[2];
        if (pipe(channel) != 0) {
            return "cannot make a pipe for Xvfb";
        }
        // The process id in the name keeps parallel test programs from sharing one log.
        logPath_ = "/tmp/zorva-e2e-xvfb-" + std::to_string(getpid()) + ".log";
        ChildOptions options;
        options.argv = {"Xvfb", "-displayfd", std::to_string(channel[1])};
        options.argv.insert(options.argv.end(), serverArguments.begin(), serverArguments.end());
        options.stdoutPath = logPath_;
        options.stderrPath = logPath_;
        // Marked so that the child keeps the descriptor whose number -displayfd names.
        options.keepOpenFd = channel[1];
        server_ = ChildProcess(options);
        // Without this close, the read end would never see end of file when Xvfb dies, and the
        // wait would last the full limit.
        close(channel[1]);
        const std::string number = ReadDisplayNumber(channel[0]);
        close(channel[0]);
        if (number.empty()) {
            return "Xvfb did not report a display within " + std::to_string(serverStartLimit.count()) +
                   " ms; its log: " + ReadFile(logPath_);
        }
        const std::string name = ":" + number;
        // Set for this process, so every child started later (the program, xdotool) reaches this
        // server; the number "1" becomes ":1".
        setenv("DISPLAY", name.c_str(), 1);
        // Installed before the connection opens, so errors on it are recorded and never fatal.
        XSetErrorHandler(RecordXError);
        display = XOpenDisplay(name.c_str());
        if (display == nullptr) {
            return "cannot connect to Xvfb at " + name;
        }
        return {};
    }

    ChildProcess server_;
    std::string logPath_;
};

// Position of the lowest set bit: 0xFF0000 gives 16, and a zero mask gives 0.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Isolates one colour field and moves it to the bottom 8 bits: pixel 0x123456 with mask 0x00FF00
// gives 0x34.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    return static_cast<uint32_t>((pixel & mask) >> ShiftOf(mask)) & 0xFF;
}

}  // namespace

// The static flag adds at most one environment however often this is called; GoogleTest owns and
// deletes the object.
void RegisterXServerEnvironment() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
    }
}

std::string XServerProblem() { return problem; }

// A default state (exists false) means no connection, a failed request or an X error such as
// BadWindow for a window that has gone.
WindowState QueryWindow(XWindowId window) {
    WindowState state;
    if (display == nullptr) {
        return state;
    }
    lastXError = 0;
    XWindowAttributes attributes{};
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    if (ok == 0 || lastXError != 0) {
        return state;
    }
    state.exists = true;
    // IsViewable holds only when the window and all its ancestors are mapped.
    state.viewable = attributes.map_state == IsViewable;
    state.width = attributes.width;
    state.height = attributes.height;
    // A window without a name leaves state.name empty; the string Xlib allocates is released with
    // XFree.
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        state.name = name;
        XFree(name);
    }
    return state;
}

// The state query gives the size to read and rejects unviewable windows, for which XGetImage would
// only raise an error.
std::optional<Screenshot> CaptureWindow(XWindowId window, std::string* why) {
    const WindowState state = QueryWindow(window);
    if (!state.exists || !state.viewable) {
        *why = state.exists ? "the window is not viewable" : "the window does not exist";
        return std::nullopt;
    }
    lastXError = 0;
    // AllPlanes with ZPixmap reads whole pixel values in the visual's own layout.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(state.width), static_cast<unsigned>(state.height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || lastXError != 0) {
        if (image != nullptr) XDestroyImage(image);
        *why = "XGetImage failed with X error " + std::to_string(lastXError);
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = state.width;
    shot.height = state.height;
    // The product is formed in size_t, so a large window cannot overflow int here.
    shot.pixels.reserve(static_cast<size_t>(state.width) * static_cast<size_t>(state.height));
    for (int y = 0; y < state.height; ++y) {
        for (int x = 0; x < state.width; ++x) {
            // Each pixel is repacked through the image's own masks into 0x00RRGGBB, whatever
            // channel order the server uses.
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels.push_back(Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
                                  Channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return shot;
}

// 0 without a connection; CaptureWindow then fails with "the window does not exist".
XWindowId RootWindowId() { return display != nullptr ? DefaultRootWindow(display) : 0; }

bool SaveScreenshot(const Screenshot& shot, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // Binary PPM header, "P6\n200 240\n255\n" for a 200 x 240 shot, followed by 3 bytes per pixel
    // in R, G, B order.
    out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
    for (const uint32_t pixel : shot.pixels) {
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
    // False when the file could not be opened or a write failed.
    return static_cast<bool>(out);
}

// No window manager runs, so the test itself sends the WM_PROTOCOLS message that one would send
// for the close box.
bool SendCloseRequest(XWindowId window) {
    if (display == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    lastXError = 0;
    // With an empty event mask and no propagation, the X protocol delivers the event to the client
    // that created the window.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    // True only when Xlib sent the event and no X error came back for it, such as BadWindow for a
    // window that has gone.
    return sent != 0 && lastXError == 0;
}
