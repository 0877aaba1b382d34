// One picture's work in zorva-axis: its share of the memory budget, the job (axisjob/axis_job.h), the
// rendered screen and the overlay written, and the line that says what came of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "axisjob/memory_budget.h"
#include "batch.h"
#include "options.h"

// One picture of the batch: its path (or why the list entry is none) and where its overlay goes.
struct Job {
    BatchEntry entry;
    std::string overlayPath;
    int32_t decodeThreads = 1;             // the threads its decode may use: the cores the other jobs leave
    std::vector<scoring::AxisQuery> axes;  // to score (--score-axis, --score-axes) instead of searching
};

// The files of the pictures named on the command line, to say why an overlay in a folder cannot take
// the name of one of them. (Pictures from a list are not gathered: the list may be endless.)
using PictureFiles = std::set<std::pair<dev_t, ino_t>>;
PictureFiles FilesOfPictures(const std::vector<std::string>& pictures);

// A picture that failed: 'PATH: error: REASON' on standard error, or with JSON a line with file and
// error on standard output.
Outcome FailureOutcome(bool json, const std::string& path, const Problem& problem);

// The picture's whole work; its outcome is its line (or its error). The picture's share of the budget
// is held from before decoding until its outputs are written.
Outcome ProcessPicture(const Options& options, const Job& job, MemoryBudget& budget, const PictureFiles& pictures);

// The picture's given axes scored (and with --map their maps drawn), its outcome the scored lines.
Outcome ProcessScoring(const Options& options, const Job& job, MemoryBudget& budget);
