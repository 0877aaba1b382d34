// How the platform tells a problem of the program itself, not of one picture (no window, no dialogs,
// no working directory): one line on standard error, "zorva: " and the phrase. Whether the program
// then goes on or ends stays the caller's choice.
#pragma once

#include "base/result.h"

void ReportPlatformProblem(const Problem& problem);
