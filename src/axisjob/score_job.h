// One picture's given axes scored, as zorva-axis --score-axis / --score-axes and zorva.score_axes run
// it: how much of the picture is held for it, the scores and regions, their record (the "scored" list)
// and plain lines, and the symmetry maps drawn over the picture (--map, zorva.symmetry_map).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "axisjob/axis_record.h"
#include "base/result.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "scoring/axis_score.h"

// The decoder may hold the picture reduced to this longer side: the scorer reads no finer detail.
inline constexpr int32_t scoreLeastHeldSide = scoring::scoreHeldSide;

// The most axes one picture is scored on at once (--score-axis, a line of --score-axes,
// zorva.score_axes): each costs a few kilobytes and half a millisecond, and a list of millions
// would hold the batch.
inline constexpr size_t mostScoredAxes = 4096;

struct ScoredAxis {
    scoring::AxisQuery query;
    scoring::AxisRegion region;
    double score = 0.0;
};

struct ScoreAnswer {
    std::optional<std::string> file;
    int32_t width = 0, height = 0;  // the whole picture's
    std::vector<ScoredAxis> scored;
    double ms = 0.0;  // the scoring, once the picture is decoded
};

// The axes (on the whole picture's coordinates) scored on a held picture. An axis that gives no region
// fails the picture, naming the axis by its place in the list (from 1) and its ends.
Result<ScoreAnswer> ScoreHeld(const DecodedPicture& held, std::span<const scoring::AxisQuery> axes);

// The record: "file" (when there is one), "width", "height", "scored" (each axis: "axis" as given,
// "halfWidth" when given, "region" with its "centre", "angle", "length" and "halfWidth", and "score"),
// "ms".
Record ScoreRecord(const ScoreAnswer& answer);
std::string ScoreJsonLine(const ScoreAnswer& answer);
// "PATH: N axes scored, T ms" and a line per axis: "  axis K: X1,Y1,X2,Y2, score S, region ...".
std::string ScorePlainLines(const ScoreAnswer& answer, const std::string& shownPath);

// The held picture faded, the map of every scored axis over it, and the axes drawn, scaled into
// `side`.
Canvas MapCanvas(const DecodedPicture& held, const ScoreAnswer& answer, int32_t side);

// The symmetry map of one axis on a held picture, or why the axis gives no region.
Result<scoring::SymmetryMap> MapOfAxis(const DecodedPicture& held, const scoring::AxisQuery& axis);
