// zorva-axis's command line: the options, the rules between them, and the usage text that --help
// prints (the manual page describes the same options; a test holds the two together).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "axisjob/axis_record.h"
#include "overlay/picture_overlay.h"
#include "scoring/axis_score.h"

struct Options {
    bool json = false;
    Search search = Search::lines;
    bool searchGiven = false;  // the lines output names its search only when it was asked for
    int32_t axes = 0;          // 0: not asked for
    unsigned jobs = 0;         // 0: one per core
    std::optional<std::string> renderPath;
    std::optional<std::string> overlayPath;
    bool overlayFolder = false;  // overlayPath names a folder: one overlay per picture in it
    int32_t overlaySide = defaultOverlaySide;
    std::optional<std::string> filesFrom;
    bool nulSeparated = false;
    bool quiet = false;
    uint64_t memoryBudget = 0;  // 0: the default
    // Axes to score instead of searching: the same for every picture (--score-axis), or each
    // picture's own from a list (--score-axes); --map draws the maps of the one picture's.
    std::vector<scoring::AxisQuery> scoreAxes;
    std::optional<std::string> scoreAxesFile;
    std::optional<std::string> mapPath;
    std::vector<std::string> pictures;

    bool Scoring() const { return !scoreAxes.empty() || scoreAxesFile.has_value(); }
};

// What --help prints.
extern const char* const usageText;

// Options as every Linux tool takes them (getopt_long): "-j 2", "-j2", "--jobs 2", "--jobs=2",
// short flags bundled ("-q0"), options and pictures in any order, and "--" before pictures whose
// names begin with '-'. A usage error is told on standard error and ends the program with status 2;
// --help and --version print and end it.
Options ParseOptions(int argc, char** argv);
