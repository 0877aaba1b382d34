// The choice of SDL's video driver: only drivers that show a window on the desktop, tried for the
// displays that are named, and a reason when there is none.
#include <gtest/gtest.h>

#include "platform/desktop_helpers.h"

namespace {

// One row of the table: the three environment values handed to ChooseVideoDrivers, where nullptr
// stands for an unset variable, then the tries expected in order and the expected problem text.
struct DriverCase {
    const char* what;
    const char* requested;       // SDL_VIDEODRIVER
    const char* x11Display;      // DISPLAY
    const char* waylandDisplay;  // WAYLAND_DISPLAY
    std::vector<VideoDriverTry> tries;
    // Empty when a driver can be tried; in every row here that names a problem, the expected tries
    // are empty.
    const char* problem;
};

// Renders the tries as one string, so a single EXPECT_EQ checks both order and content and prints
// both lists on failure; {{"x11", ":0"}} becomes {x11, ":0"} with a trailing space, and no tries
// give "".
std::string Describe(const std::vector<VideoDriverTry>& tries) {
    std::string text;
    for (const VideoDriverTry& t : tries) {
        text += "{" + t.driver + ", \"" + t.display + "\"} ";
    }
    return text;
}

}  // namespace

TEST(VideoDriverChoice, OnlyRealDriversForTheDisplaysNamed) {
    const DriverCase cases[] = {
        {"X11 display", nullptr, ":0", nullptr, {{"x11", ":0"}}, ""},
        {"Wayland display", nullptr, nullptr, "wayland-0", {{"wayland", "wayland-0"}}, ""},
        {"both, X11 first", nullptr, ":1", "wayland-1", {{"x11", ":1"}, {"wayland", "wayland-1"}}, ""},
        {"empty values count as unset", "", "", "wayland-0", {{"wayland", "wayland-0"}}, ""},
        {"no display at all", nullptr, nullptr, nullptr, {}, "no display is named: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"asked for, in its order", "wayland,x11", ":0", "wayland-0", {{"wayland", "wayland-0"}, {"x11", ":0"}}, ""},
        {"asked for in capitals and blanks", " X11 ", ":0", nullptr, {{"x11", ":0"}}, ""},
        // Asked for, a driver is tried even without its variable: Wayland has a default display.
        {"asked for without its display", "wayland", ":0", nullptr, {{"wayland", ""}}, ""},
        {"offscreen asked for",
         "offscreen",
         ":0",
         nullptr,
         {},
         "SDL_VIDEODRIVER asks for \"offscreen\", which shows no window on the desktop (zorva needs x11 or wayland)"},
        {"dummy among real ones",
         "x11,dummy",
         ":0",
         nullptr,
         {},
         "SDL_VIDEODRIVER asks for \"dummy\", which shows no window on the desktop (zorva needs x11 or wayland)"},
        {"only separators", " , ", ":0", nullptr, {}, "SDL_VIDEODRIVER names no video driver (zorva needs x11 or wayland)"},
    };
    for (const DriverCase& c : cases) {
        // All rows share one test, so the row's name labels any failure.
        SCOPED_TRACE(c.what);
        // The requested list, DISPLAY and WAYLAND_DISPLAY are passed in directly rather than read
        // from the environment, so each row needs no setup.
        const VideoDriverChoice choice = ChooseVideoDrivers(c.requested, c.x11Display, c.waylandDisplay);
        EXPECT_EQ(Describe(choice.tries), Describe(c.tries));
        EXPECT_EQ(choice.problem, c.problem);
    }
}

// An empty display is what a driver asked for without its variable gets, so the message names the
// unset variable instead of a display.
TEST(VideoDriverChoice, FailureNamesTheDisplayOrItsMissingVariable) {
    EXPECT_EQ(VideoDriverFailure({"x11", ":77"}), "the X11 display \":77\" cannot be reached");
    EXPECT_EQ(VideoDriverFailure({"wayland", "wayland-9"}), "the Wayland display \"wayland-9\" cannot be reached");
    EXPECT_EQ(VideoDriverFailure({"x11", ""}), "no X11 display answers (DISPLAY is not set)");
    EXPECT_EQ(VideoDriverFailure({"wayland", ""}), "no Wayland display answers (WAYLAND_DISPLAY is not set)");
}
