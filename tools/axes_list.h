// The axes to score, per picture, read from JSON lines (zorva-axis --score-axes FILE): each line an
// object {"file": PATH, "axes": [[x1, y1, x2, y2, halfWidth], ...]}, a half-width null or left out
// for as far as the picture allows. Blank lines are skipped; anything else is refused with the line's
// number and what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "axisjob/score_job.h"
#include "base/result.h"
#include "scoring/axis_score.h"

struct PictureAxes {
    std::string file;
    std::vector<scoring::AxisQuery> axes;
};

// The longest line of such a list.
inline constexpr size_t longestAxesLine = 1 << 20;

// One line of the list; the problem's phrase says what is wrong (without the line's number).
Result<PictureAxes> ParseAxesLine(const std::string& line);

// "X1,Y1,X2,Y2[,HALFWIDTH]" as --score-axis takes it.
Result<scoring::AxisQuery> ParseAxisArgument(const std::string& text);
