#include "picture_job.h"
#include "picture_share.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>

#include "app/analyse_picture.h"
#include "app/result_screen.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "output_format.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/decode/declared_size.h"
#include "platform/png_write.h"
#include "platform/stop_request.h"
#include "terminal_text.h"

namespace {

// The segment to draw over the picture: the free search's best axis, or the lines search's.
AxisSegment DrawnSegment(const Analysis& a) {
    if (a.freeAxes.empty()) return a.result.axis;
    const FreeAxis& f = a.freeAxes.front();
    return AxisSegment{f.x1, f.y1, f.x2, f.y2};
}

// The free search over the whole picture, timed like the window's analysis.
Result<Analysis> AnalyseFree(const PixelImage& image, int32_t count) {
    Analysis analysis;
    const auto start = std::chrono::steady_clock::now();
    analysis.freeAxes = FindFreeAxes(image, count);
    const auto end = std::chrono::steady_clock::now();
    analysis.ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (analysis.freeAxes.empty()) return Problem{ProblemKind::badArgument, "the picture has no pixels"};
    return analysis;
}

// The window's analysis, timed as the window times it, read on a finer clock: milliseconds with their
// fraction.
Result<Analysis> AnalyseLines(const PixelImage& image) {
    AnalysisState state;
    const auto timed = AnalysePicture(state, image, std::chrono::steady_clock::now);
    if (!timed) return timed.Error();
    Analysis analysis;
    analysis.side = timed->side;
    analysis.result = timed->search;
    analysis.edgePoints = timed->edgePoints;
    analysis.ms = std::chrono::duration<double, std::milli>(timed->end - timed->start).count();
    return analysis;
}

bool IsOneOf(const PictureFiles& files, const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && files.contains({status.st_dev, status.st_ino});
}

// Whether the output would replace the picture itself.
bool IsThePicture(const std::string& picturePath, const std::string& outPath) {
    std::error_code error;
    return std::filesystem::equivalent(picturePath, outPath, error);
}

// A writer's problem with the words in front that say which output it was; its kind stays.
Problem CannotWrite(const std::string& what, Problem problem) {
    problem.phrase = "cannot write " + what + problem.phrase;
    return problem;
}

// The result screen as the window shows it, with the measured time in whole milliseconds.
Result<void> Render(const std::string& outPath, const std::string& picturePath, const PixelImage& image, const Analysis& a) {
    if (IsThePicture(picturePath, outPath)) {
        return Problem{ProblemKind::badArgument, "cannot write " + outPath + ": it is the picture itself"};
    }
    Canvas canvas = MakeCanvas(resultScreenWidth, resultScreenHeight);
    const DrawableImage drawable = MakeDrawableImage(image, defaultDrawableFlags);
    DrawResultScreen(canvas, static_cast<int32_t>(a.ms), drawable, PixelImageWidth(image), DrawnSegment(a));
    if (Result<void> written = WriteSurfacePng(BackBuffer(canvas), outPath); !written) {
        return CannotWrite("", written.Error());
    }
    return {};
}

// The whole picture with its axis drawn over it, scaled down into the overlay size: the lines search's
// axis across the whole picture, the free search's segment as found. In a folder an overlay never
// replaces a file (another picture of the run, or one another run made meanwhile); a single overlay
// named by the caller replaces what has its name, in one step.
Result<void> WriteOverlay(const Options& options, const Job& job, const DecodedPicture& decoded, const Analysis& a,
                          const PictureFiles& pictures) {
    const std::string& outPath = job.overlayPath;
    if (IsThePicture(job.entry.path, outPath)) {
        return Problem{ProblemKind::badArgument, "cannot write the overlay " + outPath + ": it is the picture itself"};
    }
    const PixelImage& image = decoded.picture;
    const AxisSegment drawn = a.freeAxes.empty()
                                  ? AcrossPicture(a.result.axis, image.width, image.height)
                                  : SegmentOnHeldPicture(DrawnSegment(a), decoded.picture.width, decoded.picture.height,
                                                         decoded.fullWidth, decoded.fullHeight);
    const Canvas overlay = RenderOverlay(image, std::span(&drawn, 1), options.overlaySide);
    const ExistingFile existing = options.overlayFolder ? ExistingFile::keep : ExistingFile::replace;
    if (Result<void> written = WriteSurfacePng(BackBuffer(overlay), outPath, existing); !written) {
        if (existing == ExistingFile::keep && written.Error().phrase.ends_with(nameTakenReason) && IsOneOf(pictures, outPath)) {
            return Problem{written.Error().kind, "cannot write the overlay " + outPath + ": it is a picture of this run"};
        }
        return CannotWrite("the overlay ", written.Error());
    }
    return {};
}

// What the decoder must give: the free search and the overlay work on reduced pictures, so only as
// many pixels as they use; the lines search and the rendered screen take every pixel.
DecodeRequest DecodeNeeds(const Options& options, const Job& job) {
    if (options.search != Search::free || options.renderPath) return {0, job.decodeThreads};
    return {std::max(freeSearchLeastHeldSide, job.overlayPath.empty() ? 0 : options.overlaySide), job.decodeThreads};
}

// What the picture's work will cost of the memory budget, from its header (at the worst its file
// allows when the header walk gave up before the sides); nothing when the decoder refuses the picture
// by its header (decoding then fails early, allocating nothing large).
std::optional<std::pair<uint64_t, DeclaredSize>> WorkCost(const Options& options, const Job& job) {
    const std::optional<DeclaredSize> declared = ReadDeclaredSize(job.entry.path);
    if (!declared) return std::nullopt;
    PictureWork work;
    work.width = declared->width;
    work.height = declared->height;
    work.fileBytes = declared->heldFileBytes;
    work.reduction = DeclaredReduction(*declared, DecodeNeeds(options, job).leastLongerSide);
    work.boxSums = declared->format != PictureFormat::jpeg;
    work.reducedOnlyWhole = declared->reducedOnlyWhole;
    work.progressiveJpeg = declared->progressive;
    // At most: a picture too small to be worth parts is decoded in one. A JPEG whose header was not
    // read to its frame may be either.
    if (declared->format == PictureFormat::jpeg && (!declared->progressive || declared->sizeUnknown)) {
        work.decodeParts = std::min(job.decodeThreads, largestJpegParts);
    }
    work.mayTurnUpright = declared->compressed;
    work.linesSearch = options.search == Search::lines;
    work.render = options.renderPath.has_value();
    if (options.overlayPath) {
        const OverlayFrame frame =
            FrameForPicture(static_cast<int32_t>(declared->width), static_cast<int32_t>(declared->height), options.overlaySide);
        work.overlayWidth = frame.width;
        work.overlayHeight = frame.height;
    }
    return std::pair{PictureCost(work), *declared};
}

// The picture's share of the budget, held until the reservation goes: nothing to hold when the header
// could not be read, no reservation when a stop came while waiting for it, and a problem when the
// picture needs more than the whole budget.
using Share = std::optional<MemoryBudget::Reservation>;
Result<Share> ReserveShare(const Options& options, const Job& job, MemoryBudget& budget, bool& stopped) {
    const auto cost = WorkCost(options, job);
    if (!cost) return Share{};
    if (cost->first > budget.Bytes()) {
        const std::string pixels = std::to_string(cost->second.width) + " x " + std::to_string(cost->second.height) + " pixels";
        const std::string picture =
            cost->second.sizeUnknown ? "a picture whose size is not found within the first " + std::to_string(largestHeaderWalk) +
                                           " parts of its header may have " + pixels + " (the most its file allows) and then"
                                     : "a picture of " + pixels;
        return Problem{ProblemKind::overLimit, picture + " needs about " + MemorySizeText(cost->first) +
                                                   " of memory to work on, more than the memory budget of " +
                                                   MemorySizeText(budget.Bytes()) + " (--memory-budget)"};
    }
    Share reserved = budget.Reserve(cost->first, StopRequested);
    stopped = !reserved;
    return reserved;
}

// The outputs asked for besides the line; a picture whose output cannot be written gets that error
// as its one line.
Result<void> WriteOutputs(const Options& options, const Job& job, const DecodedPicture& decoded, const Analysis& a,
                          const PictureFiles& pictures) {
    if (options.renderPath) {
        if (Result<void> rendered = Render(*options.renderPath, job.entry.path, decoded.picture, a); !rendered) {
            return rendered;
        }
    }
    if (!job.overlayPath.empty()) return WriteOverlay(options, job, decoded, a, pictures);
    return {};
}

// The picture's line. Plain lines show the paths escaped, so one picture is always one line; JSON
// escapes its own.
std::string OutcomeLine(const Options& options, const Job& job, const DecodedPicture& decoded, const Analysis& a) {
    const std::string& path = job.entry.path;
    if (options.json) {
        if (options.search == Search::free) {
            return FreeJsonLine(path, decoded.fullWidth, decoded.fullHeight, a, options.axes > 0, job.overlayPath);
        }
        return LinesJsonLine(path, decoded.picture.width, decoded.picture.height, a, options.searchGiven, job.overlayPath);
    }
    const std::string shownPath = EscapedForTerminal(path);
    const std::string shownOverlay = EscapedForTerminal(job.overlayPath);
    if (options.search == Search::free) return FreePlainLine(shownPath, a, options.axes > 0, shownOverlay);
    return LinesPlainLine(shownPath, a, shownOverlay);
}

}  // namespace

PictureFiles FilesOfPictures(const std::vector<std::string>& pictures) {
    PictureFiles files;
    for (const std::string& picture : pictures) {
        struct stat status {};
        if (stat(picture.c_str(), &status) == 0) files.emplace(status.st_dev, status.st_ino);
    }
    return files;
}

Outcome ProcessPicture(const Options& options, const Job& job, MemoryBudget& budget, const PictureFiles& pictures) {
    const std::string& path = job.entry.path;
    const auto failure = [&](const Problem& problem) { return FailureOutcome(options.json, path, problem); };
    if (job.entry.problem) return failure(*job.entry.problem);
    bool stopped = false;
    const Result<Share> reserved = ReserveShare(options, job, budget, stopped);
    if (!reserved) return failure(reserved.Error());
    if (stopped) return Outcome{};
    const Result<DecodedPicture> decoded = DecodeImageFileFor(path, DecodeNeeds(options, job));
    if (!decoded) return failure(decoded.Error());
    const PixelImage& image = decoded->picture;
    Result<Analysis> analysed =
        options.search == Search::free ? AnalyseFree(image, std::max(options.axes, 1)) : AnalyseLines(image);
    if (!analysed) return failure(analysed.Error());
    PlaceOnWholePicture(analysed->freeAxes, image.width, image.height, decoded->fullWidth, decoded->fullHeight);
    if (Result<void> written = WriteOutputs(options, job, *decoded, *analysed, pictures); !written) {
        return failure(written.Error());
    }
    Outcome outcome;
    outcome.out = OutcomeLine(options, job, *decoded, *analysed);
    return outcome;
}

Result<std::optional<MemoryBudget::Reservation>> ReserveAnalysisShare(const std::string& path, bool freeSearch,
                                                                      int32_t decodeThreads, MemoryBudget& budget) {
    Options options;
    options.search = freeSearch ? Search::free : Search::lines;
    Job job;
    job.entry.path = path;
    job.decodeThreads = decodeThreads;
    bool stopped = false;
    return ReserveShare(options, job, budget, stopped);
}
