// What a person does at the desktop, through xdotool: find a window by its title, give it the
// keyboard, press, hold and release keys, type text. Each step reports failure with what xdotool said.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "x_session.h"

// Visible windows whose title matches the (extended) regular expression.
std::vector<XWindowId> FindVisibleWindows(const std::string& titlePattern);

// The titles of all visible windows, quoted and listed, for failure messages.
std::string VisibleWindowTitles();

// Polls until exactly one visible window has a matching title; nothing at the time limit.
std::optional<XWindowId> WaitForWindow(const std::string& titlePattern, Milliseconds limit);

// Polls until no visible window has a matching title.
bool WaitForNoWindow(const std::string& titlePattern, Milliseconds limit);

// Each returns empty on success, else what went wrong.
std::string FocusWindow(XWindowId window);
std::string PressKeys(const std::vector<std::string>& keys);  // one after the other, e.g. {"ctrl+a"}
std::string HoldKey(const std::string& key);
std::string ReleaseKey(const std::string& key);
std::string TypeText(const std::string& text);
// What a desktop may do to a window without asking: destroy it (its program's connection stays), or
// kill its program's connection to the X server (and with it every window of that connection).
std::string DestroyWindow(XWindowId window);
std::string KillWindowsClient(XWindowId window);

// The pattern that matches exactly this title.
std::string ExactTitle(const std::string& title);
