// The whole control flow of the tool: one picture after another until the user ends it.
#pragma once

// Never returns: every way out goes through ExitProgram.
[[noreturn]] void MainLoop();
