// The tool's control flow: open the window once, then for each picture choose the file, load it,
// time its analysis, show the result screen and wait for a key, until the user cancels the dialog,
// holds Escape or closes the window.
#include "app/main_loop.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/pixel_image.h"
#include "app/result_screen.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/decode.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/window.h"

namespace {

const std::string windowTitle = "ZORVA";
constexpr int32_t windowWidth = 200;
constexpr int32_t windowHeight = 240;
constexpr int32_t windowDepth = 0;  // a desktop window, not full screen
constexpr int32_t refreshHz = 60;
constexpr int32_t windowFlags = 0;

constexpr int32_t regularFileType = 1;  // the only file type a command-line argument is taken for
const std::string dialogPrompt = "Load Image:";
const std::string dialogFilter = "Images:jpg,png,bmp;";
constexpr bool saveDialog = false;

constexpr int32_t defaultDrawableFlags = -1;
constexpr int32_t defaultPacing = -1;

const std::string unusablePictureTitle = "ZORVA: cannot show this picture";

// The program-wide records. Each picture replaces them; assigning the new one releases the old.
std::vector<std::string> pendingPaths;
std::unique_ptr<PixelImage> currentPixels;
DrawableImage currentDrawable;
AnalysisState analysisState;
AxisSegment currentAxis;

void OpenWindow() {
    SetWindowTitle(windowTitle);
    OpenGraphicsWindow(windowWidth, windowHeight, windowDepth, refreshHz, windowFlags);
}

// Everything after the program's own name; only the first entry is ever looked at.
std::vector<std::string> ArgumentsAfterProgramName() {
    std::vector<std::string> arguments = CommandLineArguments();
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

// The pending path when it names a regular file, otherwise the dialog's answer, taken as it is: the
// dialog only answers existing files. A cancelled dialog ends the program.
std::string ChooseFile() {
    if (pendingPaths.empty() || QueryFileType(pendingPaths.front()) != regularFileType) {
        pendingPaths = {RequestOpenFile(dialogPrompt, dialogFilter, saveDialog, CurrentDirectory())};
        if (pendingPaths.front().empty()) {
            ExitProgram();
        }
    }
    return pendingPaths.front();
}

// Decodes the file into the current picture and makes its drawable image; on failure the previous
// picture stays and the reason comes back.
std::optional<std::string> LoadPicture(const std::string& path) {
    DecodeResult decoded = DecodeImageFile(path);
    if (!decoded) {
        return decoded.Error().phrase;
    }
    currentPixels = std::make_unique<PixelImage>(std::move(decoded).Value());
    currentDrawable = MakeDrawableImage(*currentPixels, defaultDrawableFlags);
    return std::nullopt;
}

// A picture that cannot be shown is dropped at once: it may be a huge one that was refused for its
// size, and there is nothing left to draw it for.
void DropCurrentPicture() {
    currentPixels.reset();
    currentDrawable = DrawableImage{};
}

void ReportUnusablePicture(const std::string& path, const std::string& reason) {
    std::cerr << "zorva: " << path << ": " << reason << '\n';
    ShowErrorMessage(unusablePictureTitle, path + ": " + reason);
}

// The counter wraps at 32 bits, so the difference is taken in unsigned arithmetic and then read as
// signed: a reading just past the wrap still gives the short interval it really was.
int32_t ElapsedMilliseconds(uint32_t start, uint32_t end) {
    return static_cast<int32_t>(end - start);
}

// Escape still down right after the key wait, or the close box used at any time so far. The close
// request is only read (and so reset) when Escape is not down.
bool UserWantsToEnd() {
    return IsKeyDown(escapeKey) || TakeCloseRequest();
}

}  // namespace

void MainLoop() {
    OpenWindow();
    pendingPaths = ArgumentsAfterProgramName();

    for (;;) {
        const std::string path = ChooseFile();
        const std::optional<std::string> loadProblem = LoadPicture(path);
        // From the second picture on every file comes from the dialog, and so does the next try after
        // a file that could not be shown.
        pendingPaths.clear();
        if (loadProblem) {
            ReportUnusablePicture(path, *loadProblem);
            continue;
        }

        const int32_t side = PixelImageWidth(*currentPixels);
        const uint32_t start = Milliseconds();
        if (const std::optional<std::string> sizeProblem = BuildEdgeMap(analysisState, *currentPixels, side)) {
            DropCurrentPicture();
            ReportUnusablePicture(path, *sizeProblem);
            continue;
        }
        currentAxis = FindSymmetryAxis(analysisState);
        const uint32_t end = Milliseconds();

        DrawResultScreen(ElapsedMilliseconds(start, end), currentDrawable, side, currentAxis);
        PresentFrame(defaultPacing);
        WaitForKeyPress();
        ClearSurface();
        if (UserWantsToEnd()) {
            ExitProgram();
        }
    }
}
