// Files and start-up: the command line, file types and the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keeps the arguments and makes the program's own folder the working directory. Called by main()
// before anything else.
void StartPlatform(int argc, char** argv);

std::vector<std::string> CommandLineArguments();
// What QueryFileType answers: nothing there (or an error), an existing regular file, a directory.
inline constexpr int32_t noFileType = 0;
inline constexpr int32_t regularFileType = 1;
inline constexpr int32_t directoryFileType = 2;

// One of the file types above.
int32_t QueryFileType(const std::string& path);
// '/' separators, no trailing one except for the root.
std::string CurrentDirectory();
