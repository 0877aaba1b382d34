// The display-free parts of the desktop services: present pacing, key translation, dialog filters and
// initial paths, the choice of video driver and the note of an ending signal. Kept apart from SDL and
// GTK so they can be checked without a display; the key table needs only SDL's key and scancode
// numbers, not the library.
#include "platform/desktop_helpers.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>
#include <cctype>
#include <csignal>

namespace {

// Turns a refresh rate in Hz into a period in milliseconds for NextPresentTarget.
constexpr double millisecondsPerSecond = 1000.0;
// Returned when a key has no virtual-key code. Every scancode missing from the table also keeps
// this value, because the table starts zero-filled.
constexpr int32_t noKey = 0;

// One entry of the position table: an SDL scancode and the virtual-key code it yields.
struct KeyCodeOfScancode {
    SDL_Scancode scancode;
    int32_t keyCode;
};

// Every key the tool can name, by position. Letters and digits are also here for layouts whose key
// symbols are not Latin letters or digits there.
constexpr KeyCodeOfScancode keyCodesByScancode[] = {
    {SDL_SCANCODE_A, 65},
    {SDL_SCANCODE_B, 66},
    {SDL_SCANCODE_C, 67},
    {SDL_SCANCODE_D, 68},
    {SDL_SCANCODE_E, 69},
    {SDL_SCANCODE_F, 70},
    {SDL_SCANCODE_G, 71},
    {SDL_SCANCODE_H, 72},
    {SDL_SCANCODE_I, 73},
    {SDL_SCANCODE_J, 74},
    {SDL_SCANCODE_K, 75},
    {SDL_SCANCODE_L, 76},
    {SDL_SCANCODE_M, 77},
    {SDL_SCANCODE_N, 78},
    {SDL_SCANCODE_O, 79},
    {SDL_SCANCODE_P, 80},
    {SDL_SCANCODE_Q, 81},
    {SDL_SCANCODE_R, 82},
    {SDL_SCANCODE_S, 83},
    {SDL_SCANCODE_T, 84},
    {SDL_SCANCODE_U, 85},
    {SDL_SCANCODE_V, 86},
    {SDL_SCANCODE_W, 87},
    {SDL_SCANCODE_X, 88},
    {SDL_SCANCODE_Y, 89},
    {SDL_SCANCODE_Z, 90},
    {SDL_SCANCODE_1, 49},
    {SDL_SCANCODE_2, 50},
    {SDL_SCANCODE_3, 51},
    {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53},
    {SDL_SCANCODE_6, 54},
    {SDL_SCANCODE_7, 55},
    {SDL_SCANCODE_8, 56},
    {SDL_SCANCODE_9, 57},
    {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},
    {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102},
    {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},
    {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_F1, 112},
    {SDL_SCANCODE_F2, 113},
    {SDL_SCANCODE_F3, 114},
    {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116},
    {SDL_SCANCODE_F6, 117},
    {SDL_SCANCODE_F7, 118},
    {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120},
    {SDL_SCANCODE_F10, 121},
    {SDL_SCANCODE_F11, 122},
    {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_F13, 124},
    {SDL_SCANCODE_F14, 125},
    {SDL_SCANCODE_F15, 126},
    {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, 160},
    {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_MUTE, 173},
    {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 175},
    // US layout punctuation, by position
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

// Builds an array indexed by scancode at compile time, so each lookup is one index rather than a
// search. Scancodes that are not listed stay 0 (noKey). A scancode listed twice keeps its last
// entry.
constexpr std::array<int32_t, SDL_NUM_SCANCODES> MakeScancodeTable() {
    std::array<int32_t, SDL_NUM_SCANCODES> table{};
    for (const KeyCodeOfScancode& entry : keyCodesByScancode) {
        table[entry.scancode] = entry.keyCode;
    }
    return table;
}

constexpr std::array<int32_t, SDL_NUM_SCANCODES> keyCodeOfScancode = MakeScancodeTable();

// Strips only spaces and tabs from both ends, not other whitespace. "  jpg\t" gives "jpg"; text
// that is all blanks gives "".
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Every separator splits, so empty parts are kept. "a,,b" gives "a", "", "b"; "a," gives "a", "";
// "" gives one empty part. Callers skip empty parts themselves.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // After the last separator, a length of npos takes the rest of the text.
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Takes a copy and lowers it byte by byte. The unsigned char cast keeps bytes above 127 from
// reaching std::tolower as negative values.
std::string Lowercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Lowercase names, compared against entries that ChooseVideoDrivers has already lowered.
const std::string x11Driver = "x11";
const std::string waylandDriver = "wayland";

// Turns null into empty, so an unset environment variable and an empty one are treated alike.
std::string Named(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Written by the signal handler, read by the waits: a plain flag is all a handler may touch.
volatile std::sig_atomic_t endSignal = 0;

// Only stores the number. A later, different signal overwrites the earlier one.
void NoteEndSignal(int signal) { endSignal = signal; }

// " *.JPG " gives "JPG". Only one leading "*." or "." is removed, and case is kept;
// CaseInsensitivePattern handles case later.
std::string BareExtension(const std::string& extension) {
    std::string bare = Trimmed(extension);
    if (bare.starts_with("*.")) {
        bare.erase(0, 2);
    } else if (bare.starts_with(".")) {
        bare.erase(0, 1);
    }
    return bare;
}

}  // namespace

// --- present pacing --------------------------------------------------------------------------------

double NextPresentTarget(double lastTargetMs, double nowMs, int32_t refreshHz) {
    // A non-positive rate means no pacing, and it also keeps the division below from dividing by
    // zero.
    if (refreshHz <= 0) {
        return nowMs;
    }
    // At 60 Hz with the last target at 100, the next target is 116.67. If now is already 130, the
    // frame is due at 130, and later targets count from there, so late frames are not rushed out
    // in a burst to catch up.
    const double target = lastTargetMs + millisecondsPerSecond / static_cast<double>(refreshHz);
    return target < nowMs ? nowMs : target;
}

// --- key translation -------------------------------------------------------------------------------

int32_t VirtualKeyFromSdl(int32_t keySymbol, int32_t scancode) {
    // SDL's letter symbols run contiguously from SDLK_a, so the offset from 'A' gives the
    // uppercase codes 65 to 90, the same codes the table gives for letter positions.
    if (keySymbol >= SDLK_a && keySymbol <= SDLK_z) {
        return 'A' + (keySymbol - SDLK_a);
    }
    // Digit symbols already equal the character codes 48 to 57, which match the table's digit
    // entries.
    if (keySymbol >= SDLK_0 && keySymbol <= SDLK_9) {
        return keySymbol;
    }
    // Guards the index. A negative or out-of-range scancode gives noKey.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return noKey;
    }
    return keyCodeOfScancode[static_cast<size_t>(scancode)];
}

int32_t SharedModifierKey(int32_t keyCode) {
    // The six sided codes run from 160 to 165, in left/right pairs.
    constexpr int32_t sidedModifierCount = 6;
    if (keyCode < firstSidedModifier || keyCode >= firstSidedModifier + sidedModifierCount) {
        return noKey;
    }
    // Integer division maps each pair onto one shared code. For example, 163 gives (163 - 160) / 2
    // = 1, so 16 + 1 = 17; 166 and 159 are out of range and give 0.
    return firstSharedModifier + (keyCode - firstSidedModifier) / 2;
}

// --- open-file dialog ------------------------------------------------------------------------------

std::vector<FileFilterGroup> ParseFileFilter(const std::string& filter) {
    // "Images: *.jpg, .PNG;" gives one group, Images {jpg, PNG}. The empty part after the trailing
    // ';' has no extensions and is dropped.
    std::vector<FileFilterGroup> groups;
    for (const std::string& text : SplitAt(filter, ';')) {
        const size_t colon = text.find(':');
        // Without a colon, the whole text serves as both the name and the extension list, so "png"
        // gives the group png {png}.
        const std::string list = colon == std::string::npos ? text : text.substr(colon + 1);
        FileFilterGroup group;
        group.name = Trimmed(colon == std::string::npos ? text : text.substr(0, colon));
        for (const std::string& extension : SplitAt(list, ',')) {
            if (std::string bare = BareExtension(extension); !bare.empty()) {
                group.extensions.push_back(std::move(bare));
            }
        }
        if (!group.extensions.empty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". A dot or digit is copied as it is.
std::string CaseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            // Glob characters in an extension stand for themselves.
            pattern += '[';
            // Inside brackets, '*', '?' and '[' each match only themselves. For example, "a*"
            // gives "*.[aA][*]".
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// "a/" gives folder "a" and an empty name. "" gives neither a folder nor a name.
InitialPath SplitInitialPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    // A path whose only slash is at the start keeps "/" as its folder; an empty folder would mean
    // no folder at all.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// --- video driver ----------------------------------------------------------------------------------

VideoDriverChoice ChooseVideoDrivers(const char* requested, const char* x11Display, const char* waylandDisplay) {
    VideoDriverChoice choice;
    // A value that is blank after trimming counts as unset, and the choice falls through to the
    // display variables.
    const std::string asked = Trimmed(Named(requested));
    if (!asked.empty()) {
        // SDL compares driver names without regard to case.
        for (const std::string& entry : SplitAt(asked, ',')) {
            // Names are trimmed and lowered, so "X11" is accepted. Empty entries, as in
            // "x11,,wayland", are skipped.
            const std::string driver = Lowercase(Trimmed(entry));
            if (driver.empty()) {
                continue;
            }
            // The first name that is not x11 or wayland rejects the whole list, even when
            // supported drivers are also listed. The message quotes that name trimmed, in its own
            // case.
            if (driver != x11Driver && driver != waylandDriver) {
                return {{},
                        "SDL_VIDEODRIVER asks for \"" + Trimmed(entry) +
                            "\", which shows no window on the desktop (zorva needs x11 or wayland)"};
            }
            // Each driver takes the display from its own variable, which may be empty;
            // VideoDriverFailure then names the unset variable. Repeated names are tried
            // repeatedly.
            choice.tries.push_back({driver, Named(driver == x11Driver ? x11Display : waylandDisplay)});
        }
        // Reached when the value is not blank but lists only empty entries, such as ",".
        if (choice.tries.empty()) {
            choice.problem = "SDL_VIDEODRIVER names no video driver (zorva needs x11 or wayland)";
        }
        return choice;
    }
    // With no request, X11 is tried before Wayland when both variables are set.
    if (!Named(x11Display).empty()) {
        choice.tries.push_back({x11Driver, x11Display});
    }
    if (!Named(waylandDisplay).empty()) {
        choice.tries.push_back({waylandDriver, waylandDisplay});
    }
    if (choice.tries.empty()) {
        choice.problem = "no display is named: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return choice;
}

// Any driver other than x11 is described as Wayland; ChooseVideoDrivers only produces these two.
std::string VideoDriverFailure(const VideoDriverTry& attempt) {
    const bool x11 = attempt.driver == x11Driver;
    const std::string kind = x11 ? "X11" : "Wayland";
    if (attempt.display.empty()) {
        return "no " + kind + " display answers (" + (x11 ? "DISPLAY" : "WAYLAND_DISPLAY") + " is not set)";
    }
    return "the " + kind + " display \"" + attempt.display + "\" cannot be reached";
}

// --- ending on a signal ----------------------------------------------------------------------------

void CatchEndSignals() {
    // Collects only the signals that are given the handler, so only those are unblocked below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal already ignored when the program started is left ignored and is not unblocked
        // either.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = NoteEndSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART: a file read cut by the signal goes on, so a picture being loaded does not fail
        // for it (the waits poll, and polls are never restarted). SA_RESETHAND: the second signal ends
        // the program at once.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(signal, &action, nullptr);
        sigaddset(&endSignals, signal);
    }
    // A signal blocked by whoever started the program would never reach the waits.
    sigprocmask(SIG_UNBLOCK, &endSignals, nullptr);
}

// Nothing resets the note, so once a signal is caught every later call reports it.
int EndSignalReceived() { return static_cast<int>(endSignal); }
