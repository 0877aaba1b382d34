// The windowed program: the platform takes the command line and moves to the program's folder, then
// the main loop runs until the user ends it (it never returns).
#include "app/main_loop.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    StartPlatform(argc, argv);
    MainLoop();
}
