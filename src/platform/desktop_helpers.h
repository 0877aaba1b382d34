// The pure parts of the desktop services (present pacing, key translation, dialog filters and paths),
// apart from SDL and GTK so they can be checked without a display.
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
