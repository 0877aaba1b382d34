// The desktop user of the end-to-end tests, over xdotool and the X test extension it drives.
#include "desktop_user.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Each xdotool run gets 20 seconds. One still running then is killed, and its result is reported
// like any other failure.
constexpr Milliseconds toolLimit{20000};
constexpr Milliseconds windowPollInterval{20};
// Slow enough for GTK to keep up with every character on a loaded machine.
const std::string typingDelayMs = "12";

// Prefixes "xdotool" to the arguments. Returns empty on success, else the command line followed by
// its status and streams, e.g. "xdotool key ctrl+a: " plus Describe().
std::string Run(const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), argv.begin(), argv.end());
    const CommandResult result = RunCommand(command, toolLimit);
    if (result.Succeeded()) {
        return {};
    }
    std::string text = "xdotool";
    for (const std::string& a : argv)
        text += " " + a;
    return text + ": " + result.Describe();
}

}  // namespace

// The exit status is ignored. Window ids are read as whitespace-separated numbers from stdout
// until the first non-number, so empty output gives an empty list.
std::vector<XWindowId> FindVisibleWindows(const std::string& titlePattern) {
    // xdotool ends with status 1 when nothing matches: only the list it prints counts.
    const CommandResult result = RunCommand({"xdotool", "search", "--onlyvisible", "--name", titlePattern}, toolLimit);
    std::vector<XWindowId> windows;
    std::istringstream lines(result.out);
    for (XWindowId id = 0; lines >> id;) {
        windows.push_back(id);
    }
    return windows;
}

std::string VisibleWindowTitles() {
    std::string titles;
    // "." matches any title with at least one character, so windows with an empty title are left
    // out.
    for (const XWindowId window : FindVisibleWindows(".")) {
        titles += (titles.empty() ? "\"" : ", \"") + QueryWindow(window).name + "\"";
    }
    return titles.empty() ? "none" : titles;
}

// The do-while checks at least once, even with a zero limit. Two matching windows count as none,
// and polling goes on until one remains or the deadline passes.
std::optional<XWindowId> WaitForWindow(const std::string& titlePattern, Milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    do {
        const std::vector<XWindowId> windows = FindVisibleWindows(titlePattern);
        // The title match alone is not enough: the window must also be viewable according to
        // QueryWindow.
        if (windows.size() == 1 && QueryWindow(windows.front()).viewable) {
            return windows.front();
        }
        std::this_thread::sleep_for(windowPollInterval);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Polls every 20 ms in the same way as WaitForWindow, with at least one check.
bool WaitForNoWindow(const std::string& titlePattern, Milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    do {
        if (FindVisibleWindows(titlePattern).empty()) {
            return true;
        }
        std::this_thread::sleep_for(windowPollInterval);
    } while (Clock::now() < deadline);
    return false;
}

std::string FocusWindow(XWindowId window) { return Run({"windowfocus", "--sync", std::to_string(window)}); }

std::string PressKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return Run(argv);
}

std::string HoldKey(const std::string& key) { return Run({"keydown", key}); }

std::string ReleaseKey(const std::string& key) { return Run({"keyup", key}); }

std::string TypeText(const std::string& text) { return Run({"type", "--delay", typingDelayMs, text}); }

// Without a window manager xdotool's windowclose destroys the window (XDestroyWindow) and windowkill
// kills its client (XKillClient).
std::string DestroyWindow(XWindowId window) { return Run({"windowclose", std::to_string(window)}); }

std::string KillWindowsClient(XWindowId window) { return Run({"windowkill", std::to_string(window)}); }

// Puts a backslash before each regex metacharacter and anchors both ends, e.g. "a.b" becomes
// "^a\.b$".
std::string ExactTitle(const std::string& title) {
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}
