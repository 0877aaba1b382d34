// Escaping paths for plain-text lines.
#include "terminal_text.h"

#include <cstdio>

#include "base/utf8.h"

namespace {

void AppendOctal(std::string& out, unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\%03o", c);
    out += escaped;
}

// The C escapes `ls` uses by name.
const char* NamedEscape(unsigned char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

}  // namespace

std::string EscapedForTerminal(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (const char* named = NamedEscape(c)) {
            out += named;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendOctal(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(path, i);
                   n != 0 && !(c == 0xC2 && static_cast<unsigned char>(path[i + 1]) < 0xA0)) {
            out.append(path, i, n);
            i += n;
        } else {
            // Not UTF-8, or a C1 control (U+0080 to U+009F, which some terminals obey): its bytes
            // in octal, all of them for a control.
            const size_t bytes = n != 0 ? n : 1;
            for (size_t k = 0; k < bytes; ++k)
                AppendOctal(out, static_cast<unsigned char>(path[i + k]));
            i += bytes;
        }
    }
    return out;
}
