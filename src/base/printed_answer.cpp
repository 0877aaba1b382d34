/*
 * Flushes standard output and turns any write failure, now or earlier, into status 1 with a
 * message.
 */
#include "base/printed_answer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int PrintedAnswerStatus(const char* program) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(errno));
        return 1;
    }
    return 0;
}
