// The pure parts of the desktop services (present pacing, key translation, dialog filters and paths,
// the choice of video driver, the note of an ending signal), apart from SDL and GTK so they can be
// checked without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --- present pacing (window service) ---------------------------------------------------------------

// The time the next frame is due, in milliseconds: the last target plus one refresh period, or now
// when that is already past. Targets stay fractional, so at 60 Hz they are 16.67 ms apart on average
// rather than rounded to 16 or 17. A refresh rate of 0 or less means no pacing: the frame is due now.
double NextPresentTarget(double lastTargetMs, double nowMs, int32_t refreshHz);

// --- key translation (keyboard service) ------------------------------------------------------------

// Key states are kept for the Windows virtual-key codes 0 to 255.
inline constexpr int32_t keyCodeCount = 256;

// The virtual-key code of an SDL key event, 0 when the key has none. Letters and digits come from the
// key symbol (so they follow the keyboard layout); every other key, and letters or digits the layout
// does not produce, from the scancode (the key's position). Modifiers give their sided codes (left
// Shift 160 ... right Alt 165).
int32_t VirtualKeyFromSdl(int32_t keySymbol, int32_t scancode);

// The sided modifiers: left Shift, then right Shift, left/right Ctrl, left/right Alt; and the shared
// codes: Shift, then Ctrl, Alt.
inline constexpr int32_t firstSidedModifier = 160;
inline constexpr int32_t firstSharedModifier = 16;

// The shared code of a sided modifier (160/161 Shift 16, 162/163 Ctrl 17, 164/165 Alt 18), else 0.
int32_t SharedModifierKey(int32_t keyCode);

// --- open-file dialog ------------------------------------------------------------------------------

// One filter entry of the dialog: "Images:jpg,png,bmp;" gives {"Images", {"jpg", "png", "bmp"}}.
struct FileFilterGroup {
    std::string name;
    std::vector<std::string> extensions;
};

// The groups "Name:ext,ext;" of a filter. Blanks around parts and a leading "*." or "." of an
// extension are dropped; a group without ':' is named by its own extension list; groups without
// extensions are left out.
std::vector<FileFilterGroup> ParseFileFilter(const std::string& filter);

// The dialog's glob for an extension, matching any letter case: "jpg" gives "*.[jJ][pP][gG]".
std::string CaseInsensitivePattern(const std::string& extension);

// An initial path split at its last '/': "/a/b" gives folder "/a" and name "b", "/x" folder "/" and
// name "x", "b" no folder and name "b".
struct InitialPath {
    std::string folder;
    std::string name;
};
InitialPath SplitInitialPath(const std::string& path);

// --- video driver (window service) -----------------------------------------------------------------

// One way SDL may reach the desktop: its video driver ("x11" or "wayland") and the display it is told
// to use (empty when none is named).
struct VideoDriverTry {
    std::string driver;
    std::string display;
};

// The drivers to try, in order, or the reason there is none. Only drivers that show a window on the
// desktop are taken: SDL's offscreen and dummy drivers would open a window nobody sees and a key wait
// that never ends. A driver asked for (SDL_VIDEODRIVER, a comma-separated list) must be x11 or wayland;
// otherwise X11 is tried when DISPLAY names a display and Wayland when WAYLAND_DISPLAY does. Null and
// empty values count as unset.
struct VideoDriverChoice {
    std::vector<VideoDriverTry> tries;
    std::string problem;
};
VideoDriverChoice ChooseVideoDrivers(const char* requested, const char* x11Display, const char* waylandDisplay);

// Why a driver that was tried gave no window: "the X11 display \":77\" cannot be reached".
std::string VideoDriverFailure(const VideoDriverTry& attempt);

// --- ending on a signal ----------------------------------------------------------------------------

// SIGINT, SIGTERM and SIGHUP (its terminal closed) end the program as the user ending it would: the handler only notes the signal,
// and the waits (key wait, dialog) look at the note and end the program in order. A second signal
// finds the default action again and ends the program at once, for a run stuck outside the waits.
// A signal the program was started with ignored (a background job's SIGINT) stays ignored.
void CatchEndSignals();

// The signal caught since CatchEndSignals, 0 when none.
int EndSignalReceived();
