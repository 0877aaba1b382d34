// Files and start-up: the command line, file types and the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keeps the arguments and makes the program's own folder the working directory. Called by main()
// before anything else.
void StartPlatform(int argc, char** argv);

std::vector<std::string> CommandLineArguments();
// 0 nothing there (or an error), 1 a regular file, 2 a directory.
int32_t QueryFileType(const std::string& path);
// '/' separators, no trailing one except for the root.
std::string CurrentDirectory();
