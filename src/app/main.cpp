// The windowed program: the platform takes the command line and moves to the program's folder, then
// the main loop runs until the user ends it (it never returns). Asked only for its version or its
// usage, it says it and ends before any window or dialog opens.
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "base/printed_answer.h"
#include "platform/files.h"
#include "version/version.h"

namespace {

const char* const usage =
    "Usage: zorva [PICTURE]\n"
    "Finds the axis of mirror symmetry of a picture and shows it in a window.\n"
    "\n"
    "PICTURE (JPEG, PNG, BMP or TGA) is shown first; a relative name is taken from the\n"
    "program's own folder. Without it, or when it names no file, the open-file dialog\n"
    "asks for one.\n"
    "\n"
    "Keys at the result screen:\n"
    "  any key       the next picture, chosen in the dialog\n"
    "  Escape, held  ends the program (so does cancelling the dialog, and a key\n"
    "                after the window's close box was used)\n"
    "\n"
    "  --help        print this and end\n"
    "  --version     print the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zorva %s\n", zorvaVersion);
        return PrintedAnswerStatus("zorva");
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return PrintedAnswerStatus("zorva");
    }
    StartPlatform(argc, argv);
    MainLoop();
}
