// UTF-8 checks for texts made from paths: a path is bytes, the texts shown and written are UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence of two or more bytes starting at s[i], or 0 when there is none
// (an ASCII byte, a stray continuation byte, an overlong or surrogate form, a cut-off sequence).
size_t Utf8SequenceLength(const std::string& s, size_t i);
