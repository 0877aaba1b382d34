// The windowed program: the platform takes the command line and moves to the program's folder, then
// the main loop runs until the user ends it (it never returns). Asked only for its version or its
// usage, it says it and ends before any window or dialog opens.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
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

// The status after --version or --help: 1, said on standard error, when standard output failed
// them (a full device, a closed output), so that a script never takes a lost answer for one.
int PrintedStatus() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorva: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zorva %s\n", zorvaVersion);
        return PrintedStatus();
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return PrintedStatus();
    }
    StartPlatform(argc, argv);
    MainLoop();
}
