// The windowed program: the platform takes the command line and moves to the program's folder, then
// the main loop runs until the user ends it (it never returns). Asked only for its version, it says it
// and ends before any window or dialog opens.
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "platform/files.h"
#include "version/version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zorva %s\n", zorvaVersion);
        return 0;
    }
    StartPlatform(argc, argv);
    MainLoop();
}
