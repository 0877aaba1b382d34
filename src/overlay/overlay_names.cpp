// Overlay file names: the picture's name made safe, and clashes within one batch told apart.
#include "overlay/overlay_names.h"

#include <cstdint>

#include "base/utf8.h"

namespace {

constexpr const char* overlaySuffix = ".axis.png";
constexpr const char* unnamedPicture = "picture";
// Far below the usual 255-byte limit of a file name, leaving room for a clash number and the suffix.
constexpr size_t longestStem = 200;

// The file name without its last extension ("a.b.jpg" gives "a.b"; ".jpg" and "a" stay as they are).
std::string Stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

std::string SafeStem(const std::string& stem) {
    std::string safe;
    for (size_t i = 0; i < stem.size() && safe.size() < longestStem;) {
        const auto c = static_cast<unsigned char>(stem[i]);
        if (c < 0x80) {
            const bool control = c < 0x20 || c == 0x7F;
            const bool leading = safe.empty() && (c == '-' || c == '.');
            safe += control || leading ? '_' : static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(stem, i); n != 0 && safe.size() + n <= longestStem) {
            safe.append(stem, i, n);
            i += n;
        } else if (n != 0) {
            break;  // a character that no longer fits: the name ends before it
        } else {
            safe += '_';
            ++i;
        }
    }
    return safe.empty() ? unnamedPicture : safe;
}

}  // namespace

std::string OverlayFileName(const std::string& picturePath) { return SafeStem(Stem(picturePath)) + overlaySuffix; }

std::string OverlayNames::Next(const std::string& picturePath) {
    const std::string stem = SafeStem(Stem(picturePath));
    std::string name = stem + overlaySuffix;
    if (given_.insert(name).second) return name;
    // A number is tried again only when another stem's name took it ("a-2.jpg" before the second
    // "a.jpg"), which happens at most once per name given.
    int64_t& clash = nextClash_.try_emplace(stem, 2).first->second;
    do {
        name = stem + "-" + std::to_string(clash++) + overlaySuffix;
    } while (!given_.insert(name).second);
    return name;
}
