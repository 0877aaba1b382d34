// Checks a screenshot of the result screen pixel by pixel against a model built from the decoded
// picture and the axis the headless tool finds: exact colours away from the axis, only dash colours or
// the colour underneath close to it, and an unbroken run of alternating white and red dashes along it.

// GCC 12 reports a std::function inside its own <regex> automaton as maybe uninitialised once it is
// inlined here (a known false alarm of that compiler); nothing of this file is concerned.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "screen_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "child_process.h"

namespace {

constexpr int windowWidth = 200;
constexpr int windowHeight = 240;
constexpr int pictureCentre = 100;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t dashRed = 0xFF0101;
constexpr uint32_t black = 0x000000;
constexpr uint32_t opaque = 0xFF;
constexpr int dashLength = 4;
// Pixels nearer than this to the axis' centre line may belong to a dash (line width 2, plus the
// rasteriser's own choice of which edge pixels to set).
constexpr double dashBand = 3.0;
// Along the axis a dash pixel must lie within one pixel of every point of the centre line.
constexpr int dashSearchRadius = 1;
constexpr int textLeft = 10;
constexpr int glyphWidth = 8;
constexpr int timingTop = 200;
constexpr int promptTop = 220;
constexpr int glyphHeight = 16;
// "Time: 0 Milliseconds" and "Please press a key ..." set far more pixels than this.
constexpr int fewestTextPixels = 40;
constexpr size_t reportedPixels = 8;
const std::string axisTool = std::string(ZORVA_BINARY_DIR) + "/zorva-axis";
constexpr Milliseconds axisToolLimit{60000};

// The axis as the overlay draws it: from the start point, aimed from the end points cut to integers,
// as many whole dashes as fit.
struct DrawnAxis {
    double startX = 0, startY = 0;
    double directionX = 0, directionY = 0;
    double length = 0;
};

float ToWindow(int offset, float pictureCoordinate) {
    return static_cast<float>(static_cast<double>(offset) + static_cast<double>(pictureCoordinate));
}

DrawnAxis ModelDrawnAxis(const ExpectedAxis& axis, int offset) {
    const float x1 = ToWindow(offset, axis.x1);
    const float y1 = ToWindow(offset, axis.y1);
    const float x2 = ToWindow(offset, axis.x2);
    const float y2 = ToWindow(offset, axis.y2);
    const double length = std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1);
    const int lastDash = static_cast<int>(static_cast<float>(length / dashLength - 1.0));
    const double angle = std::atan2(static_cast<int>(y2) - static_cast<int>(y1), static_cast<int>(x2) - static_cast<int>(x1));
    return {x1, y1, std::cos(angle), std::sin(angle), std::max(0, lastDash + 1) * static_cast<double>(dashLength)};
}

double DistanceToAxis(const DrawnAxis& axis, double x, double y) {
    const double along = std::clamp((x - axis.startX) * axis.directionX + (y - axis.startY) * axis.directionY, 0.0, axis.length);
    return std::hypot(x - (axis.startX + along * axis.directionX), y - (axis.startY + along * axis.directionY));
}

// What belongs at a window pixel under the axis.
enum class Underneath { exactly, textOrBlack, anything };
struct Expected {
    Underneath kind = Underneath::exactly;
    uint32_t colour = black;
};

bool InTextLine(int x, int y) {
    return x >= textLeft && ((y >= timingTop && y < timingTop + glyphHeight) || (y >= promptTop && y < promptTop + glyphHeight));
}

Expected ExpectedAt(const PixelImage& picture, int offset, int x, int y) {
    const int px = x - offset;
    const int py = y - offset;
    if (px >= 0 && py >= 0 && px < picture.width && py < picture.height) {
        const uint32_t pixel = ReadPixelARGB(picture, px, py);
        const uint32_t alpha = pixel >> 24;
        if (alpha == opaque) {
            return {Underneath::exactly, pixel & white};
        }
        if (alpha != 0) {
            return {Underneath::anything, 0};  // half transparent: how it is drawn is the canvas' business
        }
    }
    return InTextLine(x, y) ? Expected{Underneath::textOrBlack, 0} : Expected{Underneath::exactly, black};
}

bool Fits(uint32_t seen, const Expected& expected) {
    switch (expected.kind) {
        case Underneath::exactly:
            return seen == expected.colour;
        case Underneath::textOrBlack:
            return seen == white || seen == black;
        case Underneath::anything:
            return true;
    }
    return false;
}

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour);
    return text;
}

std::string DescribeExpected(const Expected& expected) {
    switch (expected.kind) {
        case Underneath::exactly:
            return Hex(expected.colour);
        case Underneath::textOrBlack:
            return "text white or black";
        case Underneath::anything:
            return "anything";
    }
    return "?";
}

struct Findings {
    size_t wrongPixels = 0;
    std::string firstWrong;
    std::string problems;

    void Problem(const std::string& text) { problems += "  " + text + "\n"; }
};

void CheckEveryPixel(const Screenshot& shot, const PixelImage& picture, int offset, const DrawnAxis& axis, Findings& findings) {
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t seen = shot.At(x, y);
            const Expected expected = ExpectedAt(picture, offset, x, y);
            const bool nearAxis = DistanceToAxis(axis, x + 0.5, y + 0.5) <= dashBand;
            if (Fits(seen, expected) || (nearAxis && (seen == white || seen == dashRed))) {
                continue;
            }
            if (++findings.wrongPixels <= reportedPixels) {
                findings.firstWrong += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + Hex(seen) + " for " +
                                       DescribeExpected(expected) + (nearAxis ? " or a dash" : "") + ";";
            }
        }
    }
    if (findings.wrongPixels > 0) {
        findings.Problem(std::to_string(findings.wrongPixels) +
                         " pixels differ from the picture / black / text / dashes:" + findings.firstWrong);
    }
}

// A text line starts at x = 10 in the glyph cell of its first letter and is white.
void CheckTextLine(const Screenshot& shot, const DrawnAxis& axis, int top, const char* which, Findings& findings) {
    int leftmost = shot.width;
    int count = 0;
    for (int y = top; y < top + glyphHeight; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) == white && DistanceToAxis(axis, x + 0.5, y + 0.5) > dashBand) {
                leftmost = std::min(leftmost, x);
                ++count;
            }
        }
    }
    if (count < fewestTextPixels || leftmost < textLeft || leftmost >= textLeft + glyphWidth) {
        findings.Problem(std::string("the ") + which + " line (rows " + std::to_string(top) + "-" +
                         std::to_string(top + glyphHeight - 1) + ") has " + std::to_string(count) +
                         " white pixels, leftmost at x = " + std::to_string(leftmost) + "; expected text from x = 10");
    }
}

// The colour of the dash pixel next to a point of the centre line, 0 when there is none.
uint32_t DashColourNear(const Screenshot& shot, double x, double y) {
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    for (int radius = 0; radius <= dashSearchRadius; ++radius) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = cx + dx;
                const int py = cy + dy;
                if (px >= 0 && py >= 0 && px < shot.width && py < shot.height &&
                    (shot.At(px, py) == white || shot.At(px, py) == dashRed)) {
                    return shot.At(px, py);
                }
            }
        }
    }
    return 0;
}

// Walks the centre line pixel by pixel inside the window: no gap, and white and red taking turns.
void CheckDashes(const Screenshot& shot, const DrawnAxis& axis, Findings& findings) {
    int walked = 0, whites = 0, reds = 0, changes = 0;
    uint32_t previous = 0;
    std::string gaps;
    int gapCount = 0;
    for (double along = 0; along <= axis.length; along += 1.0) {
        const double x = axis.startX + along * axis.directionX;
        const double y = axis.startY + along * axis.directionY;
        if (x < 1 || y < 1 || x >= shot.width - 1 || y >= shot.height - 1) {
            continue;
        }
        ++walked;
        const uint32_t colour = DashColourNear(shot, x, y);
        if (colour == 0) {
            if (++gapCount <= static_cast<int>(reportedPixels)) {
                gaps += " (" + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + ")";
            }
            continue;
        }
        (colour == white ? whites : reds) += 1;
        changes += previous != 0 && previous != colour ? 1 : 0;
        previous = colour;
    }
    if (walked == 0) {
        findings.Problem("the axis does not cross the window");
        return;
    }
    // Dashes of 4 pixels: about one change of colour every 4 pixels walked.
    const bool alternates = whites * 10 >= walked * 3 && reds * 10 >= walked * 3 && changes * 8 >= walked;
    if (gapCount > 0 || !alternates) {
        findings.Problem("along the axis from (" + std::to_string(axis.startX) + ", " + std::to_string(axis.startY) +
                         "): " + std::to_string(walked) + " points in the window, " + std::to_string(whites) + " white, " +
                         std::to_string(reds) + " red, " + std::to_string(changes) + " colour changes, " +
                         std::to_string(gapCount) + " without a dash pixel" + gaps);
    }
}

}  // namespace

bool ReadExpectedAxis(const std::string& picturePath, ExpectedAxis& axis, std::string& problem) {
    const CommandResult run = RunCommand({axisTool, "--json", picturePath}, axisToolLimit);
    if (!run.Succeeded()) {
        problem = "zorva-axis --json " + picturePath + ": " + run.Describe();
        return false;
    }
    static const std::regex axisField(R"re("axis": *\[([^,\]]+), *([^,\]]+), *([^,\]]+), *([^,\]]+)\])re");
    std::smatch match;
    if (!std::regex_search(run.out, match, axisField)) {
        problem = "no axis in the output of zorva-axis --json: " + run.out;
        return false;
    }
    // The tool writes the shortest text that reads back as the same float.
    axis = {std::strtof(match[1].str().c_str(), nullptr), std::strtof(match[2].str().c_str(), nullptr),
            std::strtof(match[3].str().c_str(), nullptr), std::strtof(match[4].str().c_str(), nullptr)};
    return true;
}

ScreenVerdict CheckResultScreen(const Screenshot& shot, const PixelImage& picture, const ExpectedAxis& expectedAxis) {
    Findings findings;
    if (shot.width != windowWidth || shot.height != windowHeight) {
        findings.Problem("the window is " + std::to_string(shot.width) + " x " + std::to_string(shot.height) + ", not 200 x 240");
        return {false, findings.problems};
    }
    const int offset = pictureCentre - picture.width / 2;
    const DrawnAxis axis = ModelDrawnAxis(expectedAxis, offset);
    CheckEveryPixel(shot, picture, offset, axis, findings);
    CheckTextLine(shot, axis, timingTop, "timing", findings);
    CheckTextLine(shot, axis, promptTop, "prompt", findings);
    CheckDashes(shot, axis, findings);
    return {findings.problems.empty(), findings.problems};
}

bool AnythingDrawn(const Screenshot& shot) {
    return std::any_of(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p != black; });
}
