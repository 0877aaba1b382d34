// File names for the overlays of a batch: one per picture, named after it, in one folder.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The overlay's file name for this picture path: the picture's own file name without its extension,
// then ".axis.png" (so an overlay never takes the name of a picture with an ordinary extension). Bytes
// that would make the name awkward or unsafe become '_': control characters, bytes that are not UTF-8,
// and a leading '-' or '.' (an option, a hidden file, "..").
std::string OverlayFileName(const std::string& picturePath);

// Hands out names in the order asked: a name already given gets "-2", "-3" ... before ".axis.png", so
// two pictures of one batch never share an overlay, whichever job finishes first. Each name takes
// constant time however many pictures share a name: every name remembers the number its next clash
// gets, so the numbers already given are never tried again.
class OverlayNames {
public:
    std::string Next(const std::string& picturePath);

private:
    std::unordered_set<std::string> given_;
    std::unordered_map<std::string, int64_t> nextClash_;  // by the safe name's stem
};
