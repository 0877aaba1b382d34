/*
 * Scores given axes on an already decoded picture and writes the results as a JSON line, as plain
 * text or as a symmetry-map canvas. ScoreHeld first turns every query into a region against the
 * picture's full sides, then prepares the score picture once and scores each region on it;
 * MapOfAxis and MapCanvas prepare their own score picture the same way. ScoreRecord builds the
 * record that ScoreJsonLine writes out, and ScorePlainLines gives the same region fields as text,
 * both taking the angle from RegionAngle and the length as twice the half-length.
 */
#include "axisjob/score_job.h"

#include <chrono>
#include <cstdio>

#include "freesearch/free_math.h"
#include "overlay/map_overlay.h"

namespace {

// The query as x1,y1,x2,y2, with its half-width added only when the query has one, so messages and
// plain lines echo the axis as it was asked.
std::string AxisText(const scoring::AxisQuery& q) {
    std::string text = ShortestText(q.x1) + "," + ShortestText(q.y1) + "," + ShortestText(q.x2) + "," + ShortestText(q.y2);
    if (q.halfWidth) text += "," + ShortestText(*q.halfWidth);
    return text;
}

// A region's failure keeps its kind but is prefixed with the axis's number from 1 and its text;
// index 0 becomes "axis 1".
Result<scoring::AxisRegion> RegionOrNamed(const scoring::AxisQuery& q, size_t index, int32_t width, int32_t height) {
    Result<scoring::AxisRegion> region = scoring::RegionOf(q, width, height);
    if (!region)
        return Problem{region.Error().kind,
                       "axis " + std::to_string(index + 1) + " (" + AxisText(q) + "): " + region.Error().phrase};
    return region;
}

// Three decimals, so 12.5 shows as 12.500.
std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// The region's direction, first end to second, in degrees [0, 360).
double RegionAngle(const scoring::AxisRegion& r) { return freesearch::Atan2Deg(r.alongY, r.alongX); }

}  // namespace

Result<ScoreAnswer> ScoreHeld(const DecodedPicture& held, std::span<const scoring::AxisQuery> axes) {
    ScoreAnswer answer;
    // The reported sides are the picture's full ones, not the held ones, and every region is
    // worked out against them too.
    answer.width = held.fullWidth;
    answer.height = held.fullHeight;
    // The count is checked before any region, so an overlong request fails without touching the
    // picture.
    if (axes.size() > mostScoredAxes)
        return Problem{ProblemKind::badArgument, "more than " + std::to_string(mostScoredAxes) + " axes to score"};
    // Every axis checked before any work, so a bad one costs nothing.
    std::vector<scoring::AxisRegion> regions;
    for (size_t k = 0; k < axes.size(); ++k) {
        Result<scoring::AxisRegion> region = RegionOrNamed(axes[k], k, held.fullWidth, held.fullHeight);
        if (!region) return region.Error();
        regions.push_back(*region);
    }
    // Timing starts after the checks, so ms covers preparing the score picture and scoring only.
    const auto start = std::chrono::steady_clock::now();
    const Result<scoring::ScorePicture> picture = scoring::PrepareScorePicture(held.picture, held.fullWidth, held.fullHeight);
    if (!picture) return picture.Error();
    for (size_t k = 0; k < axes.size(); ++k)
        answer.scored.push_back({axes[k], regions[k], scoring::ScoreRegion(*picture, regions[k])});
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return answer;
}

// Its errors always name the axis as axis 1, since only one axis is mapped.
Result<scoring::SymmetryMap> MapOfAxis(const DecodedPicture& held, const scoring::AxisQuery& axis) {
    Result<scoring::AxisRegion> region = RegionOrNamed(axis, 0, held.fullWidth, held.fullHeight);
    if (!region) return region.Error();
    const Result<scoring::ScorePicture> picture = scoring::PrepareScorePicture(held.picture, held.fullWidth, held.fullHeight);
    if (!picture) return picture.Error();
    return scoring::MapRegion(*picture, *region);
}

Record ScoreRecord(const ScoreAnswer& answer) {
    Record record;
    if (answer.file) record.push_back({"file", *answer.file});
    record.push_back({"width", int64_t{answer.width}});
    record.push_back({"height", int64_t{answer.height}});
    std::vector<Record> scored;
    for (const ScoredAxis& s : answer.scored) {
        Record axis;
        axis.push_back({"axis", std::vector<double>{s.query.x1, s.query.y1, s.query.x2, s.query.y2}});
        if (s.query.halfWidth) axis.push_back({"halfWidth", *s.query.halfWidth});
        // The region is given as its centre, its angle in degrees, its full length (twice
        // halfLength) and its half-width; a half-width also appears on the query when the query
        // gave one.
        const Record region = {{"centre", std::vector<double>{s.region.centreX, s.region.centreY}},
                               {"angle", RegionAngle(s.region)},
                               {"length", 2.0 * s.region.halfLength},
                               {"halfWidth", s.region.halfWidth}};
        axis.push_back({"region", RecordValue::Object(region)});
        axis.push_back({"score", s.score});
        scored.push_back(std::move(axis));
    }
    record.push_back({"scored", std::move(scored)});
    record.push_back({"ms", answer.ms});
    return record;
}

std::string ScoreJsonLine(const ScoreAnswer& answer) { return JsonText(ScoreRecord(answer)) + "\n"; }

std::string ScorePlainLines(const ScoreAnswer& answer, const std::string& shownPath) {
    const size_t n = answer.scored.size();
    std::string text =
        shownPath + ": " + std::to_string(n) + (n == 1 ? " axis" : " axes") + " scored, " + Milliseconds(answer.ms) + " ms\n";
    for (size_t k = 0; k < n; ++k) {
        const ScoredAxis& s = answer.scored[k];
        text += "  axis " + std::to_string(k + 1) + ": " + AxisText(s.query) + ", score " + ShortestText(s.score) +
                ", region centre " + ShortestText(s.region.centreX) + "," + ShortestText(s.region.centreY) + ", angle " +
                ShortestText(RegionAngle(s.region)) + ", length " + ShortestText(2.0 * s.region.halfLength) + ", half-width " +
                ShortestText(s.region.halfWidth) + "\n";
    }
    return text;
}

Canvas MapCanvas(const DecodedPicture& held, const ScoreAnswer& answer, int32_t side) {
    std::vector<MappedAxis> mapped;
    const Result<scoring::ScorePicture> picture = scoring::PrepareScorePicture(held.picture, held.fullWidth, held.fullHeight);
    // When the score picture cannot be prepared, the overlay is still drawn, with no axes mapped
    // on it.
    if (picture)
        for (const ScoredAxis& s : answer.scored)
            mapped.push_back({s.region, scoring::MapRegion(*picture, s.region)});
    return RenderMapOverlay(held.picture, held.fullWidth, held.fullHeight, mapped, side);
}
