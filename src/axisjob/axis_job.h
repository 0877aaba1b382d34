// One picture's job, as zorva-axis, the Python package and its Dask runner all run it: what the
// decoder must hold of the picture, the search asked for over it, timed as the window times its
// analysis, the answer that the record writes (axis_record.h), and the overlay drawn from it.
// Nothing here writes a file or reads the clock of a batch: the callers do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "axisjob/axis_record.h"
#include "base/result.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"

// The most axes the free search is asked for at once (zorva-axis --axes, zorva.find_axes's k).
inline constexpr int32_t largestAxisCount = 16;

// The least longer side the picture must be held at (0: every pixel): the lines search and a rendered
// screen take every pixel; the free search and an overlay of `overlaySide` (0: none) work on reduced
// pictures, so only as many pixels as they use.
int32_t LeastHeldSide(Search search, int32_t overlaySide, bool everyPixel);

// A picture in memory held as the decoders hold a file of the same pixels: reduced by the same box
// filter to the least longer side (so a PNG's, BMP's or TGA's pixels give the file's answer).
DecodedPicture HoldWholePicture(PixelImage whole, int32_t leastLongerSide);

// The search over a held picture, `axes` of them for the free search (at least one), its axes placed
// on the whole picture. The record's size is the whole picture's.
Result<AxisAnswer> AnswerForHeld(const DecodedPicture& held, Search search, int32_t axes);

// Whether a path can name a file at all (not when it holds a NUL byte).
Result<void> UsablePath(const std::string& path);

// A file decoded to what `request` asks for, and its answer.
struct FileAnswer {
    DecodedPicture held;
    AxisAnswer answer;
};
Result<FileAnswer> AnswerForFile(const std::string& path, Search search, int32_t axes, const DecodeRequest& request);

// The segment an answer draws: the free search's best axis, or the lines search's.
AxisSegment DrawnSegment(const Analysis& a);

// The held picture with `axis` drawn over it, scaled down into `side`: the lines search's axis across
// the whole picture, the free search's segment as found (on the whole picture's coordinates).
Canvas OverlayCanvas(const DecodedPicture& held, Search search, const AxisSegment& axis, int32_t side);

// The held picture with every free-search axis drawn over it, each labelled with its rank and
// confidence, the first (the most likely) on top: what an overlay shows with --axes.
Canvas RankedOverlayCanvas(const DecodedPicture& held, const std::vector<FreeAxis>& axes, int32_t side);
// The same for segments on the whole picture's coordinates, each with its confidence where it has one.
Canvas RankedOverlayCanvas(const DecodedPicture& held, std::span<const RankedSegment> axes, int32_t side);
