#include "picture_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/result_screen.h"
#include "axisjob/axis_job.h"
#include "axisjob/picture_share.h"
#include "axisjob/score_job.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/png_write.h"
#include "platform/stop_request.h"
#include "terminal_text.h"

namespace {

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
    // With --axes every axis found is drawn and labelled; without, the one axis as it always was.
    const Canvas overlay = options.axes > 0 ? RankedOverlayCanvas(decoded, a.freeAxes, options.overlaySide)
                                            : OverlayCanvas(decoded, options.search, DrawnSegment(a), options.overlaySide);
    const ExistingFile existing = options.overlayFolder ? ExistingFile::keep : ExistingFile::replace;
    if (Result<void> written = WriteSurfacePng(BackBuffer(overlay), outPath, existing); !written) {
        if (existing == ExistingFile::keep && written.Error().phrase.ends_with(nameTakenReason) && IsOneOf(pictures, outPath)) {
            return Problem{written.Error().kind, "cannot write the overlay " + outPath + ": it is a picture of this run"};
        }
        return CannotWrite("the overlay ", written.Error());
    }
    return {};
}

// What the picture's work takes besides the search.
PictureNeeds NeedsOf(const Options& options, const Job& job) {
    const bool drawn = !job.overlayPath.empty() || options.mapPath.has_value();
    return PictureNeeds{options.search, drawn ? options.overlaySide : 0, options.renderPath.has_value(), job.decodeThreads,
                        options.Scoring()};
}

// What the decoder must give: the free search and the overlay work on reduced pictures, so only as
// many pixels as they use; the lines search and the rendered screen take every pixel.
DecodeRequest DecodeNeeds(const Options& options, const Job& job) {
    if (options.Scoring()) return {std::max(scoreLeastHeldSide, options.mapPath ? options.overlaySide : 0), job.decodeThreads};
    const PictureNeeds needs = NeedsOf(options, job);
    return {LeastHeldSide(needs.search, needs.overlaySide, needs.render), job.decodeThreads};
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
std::string OutcomeLine(const Options& options, const Job& job, const AxisAnswer& answer) {
    const bool listAxes = options.axes > 0;
    if (options.json) {
        return JsonLine(answer, LineForm{options.searchGiven, listAxes, job.overlayPath});
    }
    return PlainLine(answer, EscapedForTerminal(job.entry.path), LineForm{false, listAxes, EscapedForTerminal(job.overlayPath)});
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
    const Result<BudgetShare> reserved =
        ReservePictureShare(path, NeedsOf(options, job), budget, "--memory-budget", StopRequested, stopped);
    if (!reserved) return failure(reserved.Error());
    if (stopped) return Outcome{};
    const Result<FileAnswer> found = AnswerForFile(path, options.search, options.axes, DecodeNeeds(options, job));
    if (!found) return failure(found.Error());
    if (Result<void> written = WriteOutputs(options, job, found->held, found->answer.analysis, pictures); !written) {
        return failure(written.Error());
    }
    Outcome outcome;
    outcome.out = OutcomeLine(options, job, found->answer);
    return outcome;
}

Outcome ProcessScoring(const Options& options, const Job& job, MemoryBudget& budget) {
    const std::string& path = job.entry.path;
    const auto failure = [&](const Problem& problem) { return FailureOutcome(options.json, path, problem); };
    if (job.entry.problem) return failure(*job.entry.problem);
    bool stopped = false;
    const Result<BudgetShare> reserved =
        ReservePictureShare(path, NeedsOf(options, job), budget, "--memory-budget", StopRequested, stopped);
    if (!reserved) return failure(reserved.Error());
    if (stopped) return Outcome{};
    const Result<DecodedPicture> held = DecodeImageFileFor(path, DecodeNeeds(options, job));
    if (!held) return failure(held.Error());
    Result<ScoreAnswer> answer = ScoreHeld(*held, job.axes);
    if (!answer) return failure(answer.Error());
    answer->file = path;
    if (options.mapPath) {
        if (IsThePicture(path, *options.mapPath)) {
            return failure(
                Problem{ProblemKind::badArgument, "cannot write the map " + *options.mapPath + ": it is the picture itself"});
        }
        const Canvas map = MapCanvas(*held, *answer, options.overlaySide);
        if (Result<void> written = WriteSurfacePng(BackBuffer(map), *options.mapPath); !written) {
            return failure(CannotWrite("the map ", written.Error()));
        }
    }
    Outcome outcome;
    outcome.out = options.json ? ScoreJsonLine(*answer) : ScorePlainLines(*answer, EscapedForTerminal(path));
    return outcome;
}

Outcome FailureOutcome(bool json, const std::string& path, const Problem& problem) {
    Outcome outcome;
    outcome.failed = true;
    if (json) {
        outcome.out = ErrorJsonLine(path, problem.phrase);
    } else {
        outcome.err = EscapedForTerminal(path) + ": error: " + EscapedForTerminal(problem.phrase) + "\n";
    }
    return outcome;
}
