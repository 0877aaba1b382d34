// The desktop's dialogs: the open-file dialog and the message that says why a picture failed.
#pragma once

#include <string>

// filter: groups "Name:ext,ext;". initialPath splits at its last '/' into start folder and pre-filled
// name. Returns the path of an existing regular file, or "" when cancelled.
std::string RequestOpenFile(const std::string& prompt, const std::string& filter, bool save, const std::string& initialPath);

// A modal message in front of the window; returns when the user dismisses it.
void ShowErrorMessage(const std::string& title, const std::string& text);
