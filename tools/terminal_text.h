// Paths shown in zorva-axis's plain-text lines: a path is bytes, and a newline or an escape code in
// one must not start a line of its own or reach the terminal.
#pragma once

#include <string>

// The path with control characters written as `ls` writes them: \n, \t, \r ... by name, the rest
// as three octal digits (\033), and bytes that are not UTF-8 (and the C1 controls U+0080 to U+009F)
// in octal too. Any other path comes back unchanged, byte for byte (a backslash too: doubling it
// would change the lines of paths that need no escaping).
std::string EscapedForTerminal(const std::string& path);
