/*
 * Turns a file or a picture already in memory into one answer. AnswerForFile checks the path,
 * decodes the file to what the request asks for, and hands the held picture to AnswerForHeld. That
 * function runs one of two searches, each timed on the steady clock: the free search
 * (FindFreeAxes) or the window's lines analysis (AnalysePicture). It then places any free axes on
 * the whole picture's coordinates. LeastHeldSide and HoldWholePicture decide how far a picture is
 * box-reduced before the search. The overlay functions map segments back onto the held picture's
 * pixels before they render it.
 */
#include "axisjob/axis_job.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "app/analyse_picture.h"
#include "freesearch/held_picture.h"
#include "overlay/picture_overlay.h"
#include "platform/decode/picture_rows.h"

namespace {

// The free search over the whole held picture, timed like the window's analysis.
Result<Analysis> AnalyseFree(const PixelImage& image, int32_t count) {
    Analysis analysis;
    // Only FindFreeAxes runs between the two clock readings, so the time covers the search alone.
    const auto start = std::chrono::steady_clock::now();
    analysis.freeAxes = FindFreeAxes(image, count);
    const auto end = std::chrono::steady_clock::now();
    analysis.ms = std::chrono::duration<double, std::milli>(end - start).count();
    // An empty list is the one failure and is read as a picture without pixels; this keeps the
    // rule that a free answer holds at least one axis.
    if (analysis.freeAxes.empty()) return Problem{ProblemKind::badArgument, "the picture has no pixels"};
    return analysis;
}

// The window's analysis, timed as the window times it, read on a finer clock: milliseconds with their
// fraction.
Result<Analysis> AnalyseLines(const PixelImage& image) {
    // Each call gets a fresh state, so nothing is carried from one picture to the next.
    AnalysisState state;
    const auto timed = AnalysePicture(state, image, std::chrono::steady_clock::now);
    if (!timed) return timed.Error();
    Analysis analysis;
    analysis.side = timed->side;
    analysis.result = timed->search;
    analysis.edgePoints = timed->edgePoints;
    // The duration is taken in double milliseconds, so the fraction survives: 1,234,567 ns gives
    // 1.234567.
    analysis.ms = std::chrono::duration<double, std::milli>(timed->end - timed->start).count();
    return analysis;
}

}  // namespace

int32_t LeastHeldSide(Search search, int32_t overlaySide, bool everyPixel) {
    // Zero means every pixel: the lines search and a full-pixel render never take a reduced
    // picture.
    if (search != Search::free || everyPixel) return 0;
    // An overlay asked for at a side larger than the free search's own least side raises what must
    // be held.
    return std::max(freeSearchLeastHeldSide, overlaySide);
}

DecodedPicture HoldWholePicture(PixelImage whole, int32_t leastLongerSide) {
    DecodedPicture held;
    // The full size is read before `whole` is moved away, and it is what answers are later placed
    // on.
    held.fullWidth = whole.width;
    held.fullHeight = whole.height;
    held.reduction = BoxReduction(whole.width, whole.height, leastLongerSide);
    // A reduction of 1 or less moves the picture through unchanged rather than filtering it.
    held.picture = held.reduction > 1 ? ReduceWholePicture(std::move(whole), held.reduction) : std::move(whole);
    return held;
}

Result<AxisAnswer> AnswerForHeld(const DecodedPicture& held, Search search, int32_t axes) {
    const PixelImage& image = held.picture;
    // An axis count of 0 or a negative one still asks the free search for one axis.
    Result<Analysis> analysed = search == Search::free ? AnalyseFree(image, std::max(axes, 1)) : AnalyseLines(image);
    if (!analysed) return analysed.Error();
    AxisAnswer answer;
    answer.search = search;
    answer.analysis = std::move(analysed).Value();
    // A lines answer has no free axes, so this moves nothing for it.
    PlaceOnWholePicture(answer.analysis.freeAxes, image.width, image.height, held.fullWidth, held.fullHeight);
    // The lines search holds every pixel: the picture is the whole one.
    answer.width = search == Search::free ? held.fullWidth : image.width;
    answer.height = search == Search::free ? held.fullHeight : image.height;
    return answer;
}

Result<void> UsablePath(const std::string& path) {
    // The system would read the name only up to a NUL byte: another file, reported under this name.
    if (path.find('\0') != std::string::npos) return Problem{ProblemKind::badArgument, "the path holds a NUL byte"};
    return {};
}

Result<FileAnswer> AnswerForFile(const std::string& path, Search search, int32_t axes, const DecodeRequest& request) {
    if (Result<void> usable = UsablePath(path); !usable) return usable.Error();
    Result<DecodedPicture> decoded = DecodeImageFileFor(path, request);
    if (!decoded) return decoded.Error();
    // The held picture goes into `found` first, and the search then reads it there.
    FileAnswer found{std::move(decoded).Value(), {}};
    Result<AxisAnswer> answer = AnswerForHeld(found.held, search, axes);
    if (!answer) return answer.Error();
    found.answer = std::move(answer).Value();
    // The file is set only here; AnswerForHeld leaves it empty, which is what an in-memory
    // picture's record needs.
    found.answer.file = path;
    return found;
}

AxisSegment DrawnSegment(const Analysis& a) {
    // A lines answer has no free axes, so its axis comes from the lines result; otherwise the
    // first, the best, free axis is drawn.
    if (a.freeAxes.empty()) return a.result.axis;
    const FreeAxis& f = a.freeAxes.front();
    return AxisSegment{f.x1, f.y1, f.x2, f.y2};
}

Canvas OverlayCanvas(const DecodedPicture& held, Search search, const AxisSegment& axis, int32_t side) {
    const PixelImage& image = held.picture;
    const AxisSegment drawn = search == Search::lines
                                  ? AcrossPicture(axis, image.width, image.height)
                                  : SegmentOnHeldPicture(axis, image.width, image.height, held.fullWidth, held.fullHeight);
    // The single segment is passed as a span of one, through the same renderer as the ranked
    // overlay.
    return RenderOverlay(image, std::span(&drawn, 1), side);
}

Canvas RankedOverlayCanvas(const DecodedPicture& held, std::span<const RankedSegment> axes, int32_t side) {
    const PixelImage& image = held.picture;
    std::vector<RankedSegment> onHeld;
    for (const RankedSegment& axis : axes)
        onHeld.push_back(
            {SegmentOnHeldPicture(axis.segment, image.width, image.height, held.fullWidth, held.fullHeight), axis.confidence});
    return RenderRankedOverlay(image, onHeld, side);
}

Canvas RankedOverlayCanvas(const DecodedPicture& held, const std::vector<FreeAxis>& axes, int32_t side) {
    std::vector<RankedSegment> ranked;
    for (const FreeAxis& axis : axes)
        ranked.push_back({AxisSegment{axis.x1, axis.y1, axis.x2, axis.y2}, static_cast<double>(axis.confidence)});
    return RankedOverlayCanvas(held, ranked, side);
}
