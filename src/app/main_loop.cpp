// The tool's control flow: open the window once, then for each picture choose the file, load it,
// time its analysis, show the result screen and wait for a key, until the user cancels the dialog,
// holds Escape or closes the window.
#include "app/main_loop.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/analyse_picture.h"
#include "app/result_screen.h"
#include "base/pixel_image.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/decode.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/window.h"

namespace {

const std::string windowTitle = "ZORVA";
constexpr int32_t refreshHz = 60;

const std::string dialogPrompt = "Load Image:";
const std::string dialogFilter = "Images:jpg,png,bmp;";
constexpr bool saveDialog = false;

const std::string unusablePictureTitle = "ZORVA: cannot show this picture";

// A picture the decoders took can still be too much for what remains of the memory: the window keeps a
// drawable copy of it, and the analysis its own planes and edge map.
const Problem noMemoryToShow{ProblemKind::outOfMemory, "not enough memory to show the picture"};
const Problem noMemoryToAnalyse{ProblemKind::outOfMemory, "not enough memory to analyse the picture"};

// The program-wide records, kept for the whole run. Each picture replaces them; assigning the new one
// releases the old.
struct ProgramRecords {
    // The candidate path of the next picture; only its first entry is ever consulted.
    std::vector<std::string> pendingPaths;
    std::unique_ptr<PixelImage> currentPixels;
    DrawableImage currentDrawable;
    AnalysisState analysisState;
    AxisSegment currentAxis;
};
ProgramRecords records;

void OpenWindow() {
    SetWindowTitle(windowTitle);
    OpenGraphicsWindow(resultScreenWidth, resultScreenHeight, desktopWindowDepth, refreshHz, noWindowFlags);
}

// Everything after the program's own name; only the first entry is ever looked at.
std::vector<std::string> ArgumentsAfterProgramName() {
    std::vector<std::string> arguments = CommandLineArguments();
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

// The pending path when it names an existing regular file (the only file type an argument is taken
// for), otherwise the dialog's answer, taken as it is: the dialog only answers existing files. A
// cancelled dialog ends the program.
std::string ChooseFile() {
    if (records.pendingPaths.empty() || QueryFileType(records.pendingPaths.front()) != regularFileType) {
        records.pendingPaths = {RequestOpenFile(dialogPrompt, dialogFilter, saveDialog, CurrentDirectory())};
        if (records.pendingPaths.front().empty()) {
            ExitProgram();
        }
    }
    return records.pendingPaths.front();
}

// Decodes the file into the current picture and makes its drawable image. When the file cannot be
// decoded the previous picture stays; when its drawable cannot be made, there is no current picture.
// Either way the problem comes back.
Result<void> LoadPicture(const std::string& path) {
    // The window works on one picture at a time: a large photo is decoded on every core.
    DecodeResult decoded = DecodeImageFile(path, CoreCount());
    if (!decoded) {
        return decoded.Error();
    }
    records.currentPixels = std::make_unique<PixelImage>(std::move(decoded).Value());
    // The previous drawable goes first, so that its memory can hold the new one.
    records.currentDrawable = DrawableImage{};
    try {
        records.currentDrawable = MakeDrawableImage(*records.currentPixels, defaultDrawableFlags);
    } catch (const std::bad_alloc&) {
        // Nothing is left to draw it with.
        records.currentPixels.reset();
        return noMemoryToShow;
    }
    return {};
}

// The analysis of the current picture; running out of memory is one more reason not to show it, and
// whatever the analysis state held by then is let go.
Result<PictureAnalysis<uint32_t>> AnalyseCurrentPicture() {
    try {
        return AnalysePicture(records.analysisState, *records.currentPixels, Milliseconds);
    } catch (const std::bad_alloc&) {
        records.analysisState = AnalysisState{};
        return noMemoryToAnalyse;
    }
}

// A picture that cannot be shown is dropped at once: it may be a huge one that was refused for its
// size, and there is nothing left to draw it for.
void DropCurrentPicture() {
    records.currentPixels.reset();
    records.currentDrawable = DrawableImage{};
}

void ReportUnusablePicture(const std::string& path, const Problem& problem) {
    std::cerr << "zorva: " << path << ": " << problem.phrase << '\n';
    ShowErrorMessage(unusablePictureTitle, path + ": " + problem.phrase);
}

// The counter wraps at 32 bits, so the difference is taken in unsigned arithmetic and then read as
// signed: a reading just past the wrap still gives the short interval it really was.
int32_t ElapsedMilliseconds(uint32_t start, uint32_t end) { return static_cast<int32_t>(end - start); }

// Escape still down right after the key wait, or the close box used at any time so far. The close
// request is only read (and so reset) when Escape is not down.
bool UserWantsToEnd() { return IsKeyDown(escapeKey) || TakeCloseRequest(); }

}  // namespace

void MainLoop() {
    OpenWindow();
    records.pendingPaths = ArgumentsAfterProgramName();

    for (;;) {
        const std::string path = ChooseFile();
        const Result<void> loaded = LoadPicture(path);
        // From the second picture on every file comes from the dialog, and so does the next try after
        // a file that could not be shown.
        records.pendingPaths.clear();
        if (!loaded) {
            ReportUnusablePicture(path, loaded.Error());
            continue;
        }

        const Result<PictureAnalysis<uint32_t>> analysed = AnalyseCurrentPicture();
        if (!analysed) {
            DropCurrentPicture();
            ReportUnusablePicture(path, analysed.Error());
            continue;
        }
        const PictureAnalysis<uint32_t>& analysis = *analysed;
        records.currentAxis = analysis.search.axis;

        DrawResultScreen(WindowCanvas(), ElapsedMilliseconds(analysis.start, analysis.end), records.currentDrawable,
                         analysis.side, records.currentAxis);
        PresentFrame(defaultPacing);
        WaitForKeyPress();
        ClearSurface(WindowCanvas());
        if (UserWantsToEnd()) {
            ExitProgram();
        }
    }
}
