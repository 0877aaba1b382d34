/*
 * Prints only the problem's phrase to standard error; its kind is never written.
 */
#include "platform/report.h"

#include <cstdio>

void ReportPlatformProblem(const Problem& problem) { std::fprintf(stderr, "zorva: %s\n", problem.phrase.c_str()); }
