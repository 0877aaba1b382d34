// What the decoder tests build their inputs with: the shared picture writers (support/), and a folder
// of this test program's own to decode files from.
#pragma once

#include <string>

#include "support/picture_writers.h"

// A fresh folder for this test program's files, and a file written into it.
std::string TestFolder();
std::string WriteTestFile(const std::string& name, const Bytes& bytes);
