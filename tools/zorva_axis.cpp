// zorva-axis: the analysis without a window, for scripts and for machines without a display.
// Decodes each picture, runs the same edge map and axis search as the window, and prints one line per
// picture; --render writes the result screen the window would show as a PNG, --overlay the whole
// picture with its axis. Pictures come from the command line and from lists (--files-from).
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "memory_budget.h"
#include "terminal_text.h"

#include "analysis/analysis.h"
#include "app/analyse_picture.h"
#include "app/result_screen.h"
#include "base/utf8.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "overlay/overlay_names.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/decode/declared_size.h"
#include "platform/png_write.h"
#include "platform/stop_request.h"
#include "version/version.h"

namespace {

constexpr const char* usageText =
    "Usage: zorva-axis [--json] [--jobs N] [--quiet] [--search lines|free] [--axes K] PICTURE...\n"
    "       zorva-axis [OPTION...] --files-from LIST [-0] [PICTURE...]\n"
    "       zorva-axis [--search lines|free] --render OUT.png PICTURE\n"
    "       zorva-axis [--search lines|free] --overlay OUT.png PICTURE\n"
    "       zorva-axis [OPTION...] --overlay DIR/ [--overlay-size N] PICTURE... | --files-from LIST\n"
    "\n"
    "Finds the axis of mirror symmetry of each picture (JPEG, PNG, BMP or TGA) exactly as the ZORVA\n"
    "window does, and prints one line per picture, in the order given:\n"
    "  PATH: axis (x1, y1) to (x2, y2), angle A, H hits, E edge points, T ms\n"
    "with the axis segment in picture coordinates, its angle in degrees, the winning hit count, the number\n"
    "of edge points and the analysis time in milliseconds.\n"
    "\n"
    "  --json          one JSON object per line instead, with the keys file, width, height, edgePoints,\n"
    "                  hits, angle, centre [x, y], axis [x1, y1, x2, y2] and ms; every float is written\n"
    "                  in the shortest form that reads back as the same 32-bit float\n"
    "  --jobs N, -j N  analyse N pictures at a time (default: one per core); each analysis itself runs\n"
    "                  on one thread, as in the window\n"
    "  --memory-budget SIZE\n"
    "                  the memory the pictures being worked on may take together, however many jobs\n"
    "                  (such as 512M or 4G; default: a quarter of the memory, at most 4G); a job waits\n"
    "                  for its share before it decodes a picture, and a picture that needs more than\n"
    "                  the whole budget fails with its size and the budget, before it is decoded\n"
    "  --render OUT.png\n"
    "                  also write the 200 x 240 result screen of the one PICTURE to OUT.png, as the\n"
    "                  window would show it (the time line shows the measured whole milliseconds);\n"
    "                  an existing OUT.png is replaced in one step, never the picture itself\n"
    "  --overlay OUT.png\n"
    "                  also write the whole PICTURE with the found axis drawn across it (the free\n"
    "                  search's segment as found), dashed white\n"
    "                  and red as in the window, the line wider on larger pictures\n"
    "  --overlay DIR/  the same for every picture, one PNG each in the folder DIR (made if missing),\n"
    "                  named after the picture: NAME.axis.png for NAME.jpg; a name that two pictures\n"
    "                  of the batch would share gets -2, -3 ... in input order, and characters that\n"
    "                  would make a name unsafe (control characters, bytes that are not UTF-8, a\n"
    "                  leading '-' or '.') become '_'; each output line names its overlay. A file\n"
    "                  already in DIR under an overlay's name is never replaced: that picture fails\n"
    "  --overlay-size N\n"
    "                  scale an overlay down with an area filter so its longer side is at most N\n"
    "                  pixels (1 to 8192; default 1024); smaller pictures keep their size\n"
    "  --files-from LIST\n"
    "                  also analyse the pictures named in the file LIST, one path a line ('-': read\n"
    "                  them from standard input); results stream out in input order as the pictures\n"
    "                  finish, and memory stays the same however long the list\n"
    "                  (a list of lines holding a NUL byte is refused there; a carriage return ending\n"
    "                  a line is dropped)\n"
    "  -0, --null      the paths in LIST are separated by NUL bytes (as find -print0 writes them)\n"
    "  --quiet, -q     no progress line; without it a line on standard error shows, when that is a\n"
    "                  terminal and the batch has more than four pictures, how many are done (of how\n"
    "                  many), how many failed, pictures per second and the time left\n"
    "  --search lines  the default: the window's own search over its 50 fixed candidate lines, bit for\n"
    "                  bit what the window shows (all candidates pass near one point a third into the\n"
    "                  picture, so it suits pictures framed for it)\n"
    "  --search free   the free search: the dominant mirror axis at any angle and position, for photos;\n"
    "                  the segment covers the mirrored region. Lines read\n"
    "                    PATH: axis (x1, y1) to (x2, y2), angle A, score S, confidence C, T ms\n"
    "                  with the score from 0 (no mirror match) to 1 (a perfect mirror image); --json\n"
    "                  writes file, width, height, search, score, confidence, angle, centre, axis and ms\n"
    "  --axes K        with --search free: the K most likely distinct axes (1 to 16), by confidence,\n"
    "                  as extra lines '  axis N: (x1, y1) to (x2, y2), angle A, score S, confidence C'\n"
    "                  (--json: axes, a list of {axis, angle, score, confidence}); the first is the one\n"
    "                  on the main line. The confidence is the chance, 0 to 1, that the axis is one\n"
    "                  people see; the score only how well the picture mirrors across it\n"
    "  --help          this text\n"
    "  --version       print the version and end\n"
    "\n"
    "A picture that cannot be read or analysed, or whose overlay or screen cannot be written, gives\n"
    "'PATH: error: REASON' on stderr (with --json a line with file and error on stdout) and the tool\n"
    "goes on with the next. Files are written whole or not at all (a temporary file beside the name,\n"
    "renamed onto it when complete). Control characters in paths are shown escaped (\\n, \\033) in\n"
    "plain lines. Relative paths are taken from the current folder; options may come in any order,\n"
    "and '--' ends them.\n"
    "Exit status: 0 when every picture succeeded, 1 when any failed or standard output could not be\n"
    "written, 2 for a usage error, 130 or 143 when SIGINT or SIGTERM stopped the batch (the lines\n"
    "printed stay; no partial file is left).\n";

enum class Search { lines, free };

struct Options {
    bool json = false;
    Search search = Search::lines;
    bool searchGiven = false;  // the lines output names its search only when it was asked for
    int32_t axes = 0;          // 0: not asked for
    unsigned jobs = 0;  // 0: one per core
    std::optional<std::string> renderPath;
    std::optional<std::string> overlayPath;
    bool overlayFolder = false;  // overlayPath names a folder: one overlay per picture in it
    int32_t overlaySide = defaultOverlaySide;
    std::optional<std::string> filesFrom;
    bool nulSeparated = false;
    bool quiet = false;
    uint64_t memoryBudget = 0;  // 0: the default
    std::vector<std::string> pictures;
};

// One picture of the batch: its path (or why the list entry is none) and where its overlay goes.
struct Job {
    BatchEntry entry;
    std::string overlayPath;
};

// Shortest decimal that reads back as the same 32-bit float.
std::string FloatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string DoubleText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A JSON string. Paths are bytes: anything that is not valid UTF-8 becomes U+FFFD so the line stays
// valid JSON.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(s, i)) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

// The overlay's key or words on an output line, when there is an overlay.
std::string OverlayJson(const std::string& overlay) {
    return overlay.empty() ? std::string() : ", \"overlay\": " + JsonString(overlay);
}
std::string OverlayWords(const std::string& overlay) { return overlay.empty() ? std::string() : ", overlay " + overlay; }

struct Analysis {
    int32_t side = 0;  // the lines search's
    AxisSearchResult result;
    int32_t edgePoints = 0;
    std::vector<FreeAxis> freeAxes;  // --search free: best first, at least one
    double ms = 0.0;
};

// The segment to draw over the picture: the free search's best axis, or the lines search's.
AxisSegment DrawnSegment(const Analysis& a) {
    if (a.freeAxes.empty()) return a.result.axis;
    const FreeAxis& f = a.freeAxes.front();
    return AxisSegment{f.x1, f.y1, f.x2, f.y2};
}

// The free search over the whole picture, timed like the window's analysis.
std::optional<std::string> AnalyseFree(const PixelImage& image, int32_t count, Analysis& analysis) {
    const auto start = std::chrono::steady_clock::now();
    analysis.freeAxes = FindFreeAxes(image, count);
    const auto end = std::chrono::steady_clock::now();
    analysis.ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (analysis.freeAxes.empty()) return std::string("the picture has no pixels");
    return std::nullopt;
}

std::string FreeAxisJson(const FreeAxis& f) {
    std::string text = "{\"axis\": [";
    return text + FloatText(f.x1) + ", " + FloatText(f.y1) + ", " + FloatText(f.x2) + ", " + FloatText(f.y2) +
           "], \"angle\": " + FloatText(f.angle) + ", \"score\": " + FloatText(f.score) +
           ", \"confidence\": " + FloatText(f.confidence) + "}";
}

std::string FreeJsonLine(const std::string& path, const DecodedPicture& image, const Analysis& a, bool listAxes,
                         const std::string& overlay) {
    const FreeAxis& f = a.freeAxes.front();
    std::string line = "{\"file\": " + JsonString(path) + ", \"width\": " + std::to_string(image.fullWidth) +
                       ", \"height\": " + std::to_string(image.fullHeight) + ", \"search\": \"free\", \"score\": " +
                       FloatText(f.score) + ", \"confidence\": " + FloatText(f.confidence) + ", \"angle\": " + FloatText(f.angle) + ", \"centre\": [" + FloatText(f.centreX) +
                       ", " + FloatText(f.centreY) + "], \"axis\": [" + FloatText(f.x1) + ", " + FloatText(f.y1) + ", " +
                       FloatText(f.x2) + ", " + FloatText(f.y2) + "]";
    if (listAxes) {
        line += ", \"axes\": [";
        for (size_t i = 0; i < a.freeAxes.size(); ++i) {
            if (i > 0) line += ", ";
            line += FreeAxisJson(a.freeAxes[i]);
        }
        line += "]";
    }
    return line + ", \"ms\": " + DoubleText(a.ms) + OverlayJson(overlay) + "}\n";
}

std::string FreeHumanLine(const std::string& path, const Analysis& a, bool listAxes, const std::string& overlay) {
    const auto segment = [](const FreeAxis& f) {
        std::string text = "(";
        text += FloatText(f.x1) + ", " + FloatText(f.y1) + ") to (" + FloatText(f.x2) + ", " + FloatText(f.y2) +
                "), angle " + FloatText(f.angle) + ", score " + FloatText(f.score) +
                ", confidence " + FloatText(f.confidence);
        return text;
    };
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", a.ms);
    std::string text = path + ": axis " + segment(a.freeAxes.front()) + ", " + ms + " ms" + OverlayWords(overlay) + "\n";
    if (listAxes) {
        for (size_t i = 0; i < a.freeAxes.size(); ++i) text += "  axis " + std::to_string(i + 1) + ": " + segment(a.freeAxes[i]) + "\n";
    }
    return text;
}

// The window's analysis, timed as the window times it, read on a finer clock: milliseconds with their
// fraction.
std::optional<std::string> Analyse(const PixelImage& image, Analysis& analysis) {
    AnalysisState state;
    const auto timed = AnalysePicture(state, image, std::chrono::steady_clock::now);
    if (timed.problem) {
        return timed.problem;
    }
    analysis.side = timed.side;
    analysis.result = timed.search;
    analysis.edgePoints = timed.edgePoints;
    analysis.ms = std::chrono::duration<double, std::milli>(timed.end - timed.start).count();
    return std::nullopt;
}

std::string JsonLine(const std::string& path, const PixelImage& image, const Analysis& a, const std::string& searchKey,
                     const std::string& overlay) {
    const AxisSegment& s = a.result.axis;
    return "{\"file\": " + JsonString(path) + ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) + ", \"edgePoints\": " + std::to_string(a.edgePoints) +
           ", \"hits\": " + std::to_string(a.result.hits) + ", \"angle\": " + FloatText(a.result.angle) +
           ", \"centre\": [" + FloatText(a.result.centre.x) + ", " + FloatText(a.result.centre.y) + "], \"axis\": [" +
           FloatText(s.x1) + ", " + FloatText(s.y1) + ", " + FloatText(s.x2) + ", " + FloatText(s.y2) +
           "], " + searchKey + "\"ms\": " + DoubleText(a.ms) + OverlayJson(overlay) + "}\n";
}

std::string HumanLine(const std::string& path, const Analysis& a, const std::string& overlay) {
    const AxisSegment& s = a.result.axis;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", a.ms);
    return path + ": axis (" + FloatText(s.x1) + ", " + FloatText(s.y1) + ") to (" + FloatText(s.x2) + ", " +
           FloatText(s.y2) + "), angle " + FloatText(a.result.angle) + ", " + std::to_string(a.result.hits) +
           " hits, " + std::to_string(a.edgePoints) + " edge points, " + ms + " ms" + OverlayWords(overlay) + "\n";
}

Outcome Failure(const Options& options, const std::string& path, const std::string& reason) {
    Outcome outcome;
    outcome.failed = true;
    if (options.json) {
        outcome.out = "{\"file\": " + JsonString(path) + ", \"error\": " + JsonString(reason) + "}\n";
    } else {
        outcome.err = EscapedForTerminal(path) + ": error: " + EscapedForTerminal(reason) + "\n";
    }
    return outcome;
}

// The files of the pictures named on the command line, to say why an overlay in a folder cannot take
// the name of one of them. (Pictures from a list are not gathered: the list may be endless.)
using PictureFiles = std::set<std::pair<dev_t, ino_t>>;

PictureFiles FilesOfPictures(const std::vector<std::string>& pictures) {
    PictureFiles files;
    for (const std::string& picture : pictures) {
        struct stat status {};
        if (stat(picture.c_str(), &status) == 0) files.emplace(status.st_dev, status.st_ino);
    }
    return files;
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

// The result screen as the window shows it, with the measured time in whole milliseconds.
std::optional<std::string> Render(const std::string& outPath, const std::string& picturePath, const PixelImage& image,
                                  const Analysis& a) {
    if (IsThePicture(picturePath, outPath)) return "cannot write " + outPath + ": it is the picture itself";
    Canvas canvas = MakeCanvas(resultScreenWidth, resultScreenHeight);
    const DrawableImage drawable = MakeDrawableImage(image, defaultDrawableFlags);
    DrawResultScreen(canvas, static_cast<int32_t>(a.ms), drawable, PixelImageWidth(image), DrawnSegment(a));
    if (Result<void> written = WriteSurfacePng(BackBuffer(canvas), outPath); !written) {
        return "cannot write " + written.Error().phrase;
    }
    return std::nullopt;
}

// A segment on the whole picture, placed on the picture as held (reduced by the decoder), which spans
// the whole one evenly along each side.
AxisSegment SegmentOnHeldPicture(const AxisSegment& s, const DecodedPicture& decoded) {
    const auto held = [](float value, int32_t heldSide, int32_t fullSide) {
        return static_cast<float>((static_cast<double>(value) + 0.5) * heldSide / fullSide - 0.5);
    };
    const PixelImage& p = decoded.picture;
    if (decoded.reduction <= 1) return s;
    return AxisSegment{held(s.x1, p.width, decoded.fullWidth), held(s.y1, p.height, decoded.fullHeight),
                       held(s.x2, p.width, decoded.fullWidth), held(s.y2, p.height, decoded.fullHeight)};
}

// The whole picture with its axis drawn over it, scaled down into the overlay size: the lines search's
// axis across the whole picture, the free search's segment as found. In a folder an overlay never
// replaces a file (another picture of the run, or one another run made meanwhile); a single overlay
// named by the caller replaces what has its name, in one step.
std::optional<std::string> WriteOverlay(const std::string& outPath, const std::string& picturePath,
                                        const DecodedPicture& decoded, const Analysis& a, int32_t overlaySide,
                                        ExistingFile existing, const PictureFiles& pictures) {
    if (IsThePicture(picturePath, outPath)) {
        return "cannot write the overlay " + outPath + ": it is the picture itself";
    }
    const PixelImage& image = decoded.picture;
    const AxisSegment drawn =
        a.freeAxes.empty() ? AcrossPicture(a.result.axis, image.width, image.height) : SegmentOnHeldPicture(DrawnSegment(a), decoded);
    const Canvas overlay = RenderOverlay(image, std::span(&drawn, 1), overlaySide);
    if (Result<void> written = WriteSurfacePng(BackBuffer(overlay), outPath, existing); !written) {
        if (existing == ExistingFile::keep && written.Error().phrase.ends_with(nameTakenReason) && IsOneOf(pictures, outPath)) {
            return "cannot write the overlay " + outPath + ": it is a picture of this run";
        }
        return "cannot write the overlay " + written.Error().phrase;
    }
    return std::nullopt;
}

// What the decoder must give: the free search and the overlay work on reduced pictures, so only as
// many pixels as they use; the lines search and the rendered screen take every pixel.
DecodeRequest DecodeNeeds(const Options& options, const Job& job) {
    if (options.search != Search::free || options.renderPath) return {};
    return {std::max(freeSearchLeastHeldSide, job.overlayPath.empty() ? 0 : options.overlaySide)};
}

// What the picture's work will cost of the memory budget, from its header; nothing when the header
// cannot be read (decoding then fails early, allocating nothing large).
std::optional<std::pair<uint64_t, DeclaredSize>> WorkCost(const Options& options, const std::string& path) {
    const std::optional<DeclaredSize> declared = ReadDeclaredSize(path);
    if (!declared) return std::nullopt;
    PictureWork work;
    work.width = declared->width;
    work.height = declared->height;
    work.fileBytes = declared->fileBytes;
    work.progressiveJpeg = declared->progressive;
    work.mayTurnUpright = declared->compressed;
    work.linesSearch = options.search == Search::lines;
    work.render = options.renderPath.has_value();
    if (options.overlayPath) {
        const OverlayFrame frame = FrameForPicture(static_cast<int32_t>(declared->width),
                                                   static_cast<int32_t>(declared->height), options.overlaySide);
        work.overlayWidth = frame.width;
        work.overlayHeight = frame.height;
    }
    return std::pair{PictureCost(work), *declared};
}

Outcome Process(const Options& options, const Job& job, MemoryBudget& budget, const PictureFiles& pictures) {
    const std::string& path = job.entry.path;
    if (job.entry.problem) {
        return Failure(options, path, *job.entry.problem);
    }
    // The picture's share of the budget is held from before decoding until its outputs are written.
    std::optional<MemoryBudget::Reservation> reserved;
    if (const auto cost = WorkCost(options, path)) {
        if (cost->first > budget.Bytes()) {
            return Failure(options, path,
                           "a picture of " + std::to_string(cost->second.width) + " x " +
                               std::to_string(cost->second.height) + " pixels needs about " +
                               MemorySizeText(cost->first) + " of memory to work on, more than the memory budget of " +
                               MemorySizeText(budget.Bytes()) + " (--memory-budget)");
        }
        reserved = budget.Reserve(cost->first, StopRequested);
        if (!reserved) return Outcome{};  // stopped while waiting
    }
    const Result<DecodedPicture> decoded = DecodeImageFileFor(path, DecodeNeeds(options, job));
    if (!decoded) {
        return Failure(options, path, decoded.Error().phrase);
    }
    const PixelImage& image = decoded->picture;
    Analysis analysis;
    const bool free = options.search == Search::free;
    auto problem = free ? AnalyseFree(image, std::max(options.axes, 1), analysis) : Analyse(image, analysis);
    if (problem) {
        return Failure(options, path, *problem);
    }
    PlaceOnWholePicture(analysis.freeAxes, image.width, image.height, decoded->fullWidth, decoded->fullHeight);
    // The outputs first: a picture whose output cannot be written gets that error as its one line.
    if (options.renderPath) {
        if (auto problem = Render(*options.renderPath, path, image, analysis)) return Failure(options, path, *problem);
    }
    if (!job.overlayPath.empty()) {
        const ExistingFile existing = options.overlayFolder ? ExistingFile::keep : ExistingFile::replace;
        if (auto problem = WriteOverlay(job.overlayPath, path, *decoded, analysis, options.overlaySide, existing, pictures)) {
            return Failure(options, path, *problem);
        }
    }
    Outcome outcome;
    // Plain lines show the paths escaped, so one picture is always one line; JSON escapes its own.
    const std::string shownPath = options.json ? path : EscapedForTerminal(path);
    const std::string shownOverlay = options.json ? job.overlayPath : EscapedForTerminal(job.overlayPath);
    if (free) {
        const bool listAxes = options.axes > 0;
        outcome.out = options.json ? FreeJsonLine(path, *decoded, analysis, listAxes, job.overlayPath)
                                   : FreeHumanLine(shownPath, analysis, listAxes, shownOverlay);
    } else {
        outcome.out = options.json ? JsonLine(path, image, analysis,
                                              options.searchGiven ? "\"search\": \"lines\", " : "", job.overlayPath)
                                   : HumanLine(shownPath, analysis, shownOverlay);
    }
    return outcome;
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "zorva-axis: %s\n(zorva-axis --help shows the usage)\n", EscapedForTerminal(message).c_str());
    std::exit(2);
}

// The value of a numeric option, from `lowest` to `highest`; anything else is a usage error.
long WholeNumber(const std::string& option, const std::string& value, long lowest, long highest) {
    long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number < lowest || number > highest) {
        UsageError(option + " needs a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                   ", not '" + value + "'");
    }
    return number;
}

// Whether a path names a folder for the overlays: it ends in '/' or is one already.
bool NamesFolder(const std::string& path) {
    std::error_code error;
    return path.ends_with('/') || std::filesystem::is_directory(path, error);
}

// The rules between options, checked once all are read.
void CheckOptionsTogether(Options& options) {
    const bool batch = options.filesFrom || options.pictures.size() != 1;
    if (options.pictures.empty() && !options.filesFrom) UsageError("no picture given");
    if (options.renderPath && batch) UsageError("--render takes exactly one picture");
    if (options.nulSeparated && !options.filesFrom) UsageError("-0 goes with --files-from");
    if (options.overlaySide != defaultOverlaySide && !options.overlayPath) UsageError("--overlay-size goes with --overlay");
    if (options.overlayPath) {
        options.overlayFolder = NamesFolder(*options.overlayPath);
        if (batch && !options.overlayFolder) {
            UsageError("--overlay with several pictures needs a folder (a path ending in /), not '" +
                       *options.overlayPath + "'");
        }
    }
}

// The long options' codes, past every character a short option can be.
enum LongOption : int {
    optionJson = 256,
    optionSearch,
    optionAxes,
    optionRender,
    optionOverlay,
    optionOverlaySize,
    optionFilesFrom,
    optionMemoryBudget,
    optionVersion,
};

constexpr option longOptions[] = {
    {"json", no_argument, nullptr, optionJson},
    {"jobs", required_argument, nullptr, 'j'},
    {"search", required_argument, nullptr, optionSearch},
    {"axes", required_argument, nullptr, optionAxes},
    {"render", required_argument, nullptr, optionRender},
    {"overlay", required_argument, nullptr, optionOverlay},
    {"overlay-size", required_argument, nullptr, optionOverlaySize},
    {"files-from", required_argument, nullptr, optionFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"memory-budget", required_argument, nullptr, optionMemoryBudget},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optionVersion},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing value come back as ':', told apart from an unknown option.
constexpr const char* shortOptions = ":j:0qh";

// What an option needs when its value is missing, in the words the tool has always used.
std::string MissingValue(int code, const std::string& given) {
    switch (code) {
        case 'j': return given + " needs a number";
        case optionSearch: return "--search needs 'lines' or 'free'";
        case optionAxes: return "--axes needs a number";
        case optionRender: return "--render needs the path of the PNG to write";
        case optionOverlay: return "--overlay needs the path of the PNG to write, or a folder";
        case optionOverlaySize: return "--overlay-size needs a number";
        case optionFilesFrom: return "--files-from needs the path of a list, or - for standard input";
        case optionMemoryBudget: return "--memory-budget needs a size such as 512M or 4G";
        default: return given + " needs a value";
    }
}

// The option as written, without a value glued to it ("--jobs=x" gives "--jobs", "-qj" gives "-j").
std::string OptionAsGiven(const char* word, int code) {
    const std::string text = word != nullptr ? word : "";
    if (text.starts_with("--")) return text.substr(0, text.find('='));
    return code > 0 && code < 256 ? std::string("-") + static_cast<char>(code) : text;
}

// Ends the program after --help or --version, with status 1 when standard output failed them.
[[noreturn]] void EndAfterPrinting() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorva-axis: cannot write to standard output: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

void TakeOption(Options& options, int code, const std::string& given, const std::string& value) {
    switch (code) {
        case 'h':
            std::fputs(usageText, stdout);
            EndAfterPrinting();
        case optionVersion:
            std::printf("zorva-axis %s\n", zorvaVersion);
            EndAfterPrinting();
        case optionJson:
            options.json = true;
            break;
        case 'j':
            options.jobs = static_cast<unsigned>(WholeNumber(given, value, 1, 1024));
            break;
        case optionSearch:
            if (value != "lines" && value != "free") UsageError("--search takes 'lines' or 'free', not '" + value + "'");
            options.search = value == "free" ? Search::free : Search::lines;
            options.searchGiven = true;
            break;
        case optionAxes: {
            int32_t axes = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), axes);
            if (error != std::errc() || end != value.data() + value.size() || axes < 1 || axes > 16) {
                UsageError("--axes needs a whole number from 1 to 16, not '" + value + "'");
            }
            options.axes = axes;
            break;
        }
        case optionRender:
            options.renderPath = value;
            break;
        case optionOverlay:
            options.overlayPath = value;
            break;
        case optionOverlaySize:
            options.overlaySide = static_cast<int32_t>(WholeNumber("--overlay-size", value, 1, largestOverlaySide));
            break;
        case optionFilesFrom:
            options.filesFrom = value;
            break;
        case '0':
            options.nulSeparated = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case optionMemoryBudget: {
            const std::optional<uint64_t> bytes = ParseMemorySize(value);
            if (!bytes || *bytes < smallestBudget || *bytes > largestBudget) {
                UsageError("--memory-budget needs a size such as 512M or 4G, from 16M to 1T, not '" + value + "'");
            }
            options.memoryBudget = *bytes;
            break;
        }
    }
}

// Options as every Linux tool takes them (getopt_long): "-j 2", "-j2", "--jobs 2", "--jobs=2",
// short flags bundled ("-q0"), options and pictures in any order, and "--" before pictures whose
// names begin with '-'.
Options ParseOptions(int argc, char** argv) {
    Options options;
    opterr = 0;  // the tool says what is wrong in its own words
    for (;;) {
        const int code = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (code == -1) break;
        // The word the option was in: the last one taken (its value may have been the word after).
        const char* word = argv[optind - 1];
        if ((code == ':' || (code != '?' && optarg != nullptr)) && optind >= 2 && optarg == argv[optind - 1] &&
            std::string(argv[optind - 2]).starts_with('-')) {
            word = argv[optind - 2];
        }
        if (code == ':') {
            UsageError(MissingValue(optopt, OptionAsGiven(word, optopt)));
        } else if (code == '?') {
            if (optopt >= 256) UsageError(OptionAsGiven(word, 0) + " takes no value");
            UsageError("unknown option '" + OptionAsGiven(word, optopt) + "'");
        } else {
            TakeOption(options, code, OptionAsGiven(word, code), optarg != nullptr ? optarg : "");
        }
    }
    for (int i = optind; i < argc; ++i) options.pictures.emplace_back(argv[i]);
    CheckOptionsTogether(options);
    if (options.axes > 0 && options.search != Search::free) UsageError("--axes needs --search free");
    return options;
}

// The folder for the overlays, made when missing. One that cannot be made is no usage error: the
// run fails (status 1) with the system's reason.
void MakeOverlayFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        const std::string reason = error ? error.message() : std::string("it is not a folder");
        std::fprintf(stderr, "zorva-axis: cannot make the overlay folder %s: %s\n", EscapedForTerminal(folder).c_str(),
                     reason.c_str());
        std::exit(1);
    }
}

// Analyses every picture of the batch on the jobs and prints each outcome in input order, as soon as
// it and all before it are done. Gives the exit status: 0 when every picture succeeded, 1 when any
// failed or standard output did, 128 + the signal's number when SIGINT or SIGTERM stopped the batch.
int ProcessAll(const Options& options) {
    PathSource source(options.pictures, options.filesFrom, options.nulSeparated);
    if (const std::optional<std::string> problem = source.Open()) {
        std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(*problem).c_str());
        std::exit(2);
    }
    if (options.overlayFolder) {
        MakeOverlayFolder(*options.overlayPath);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned jobs = options.jobs ? options.jobs : cores;
    if (source.Total()) {
        jobs = static_cast<unsigned>(std::clamp<size_t>(*source.Total(), 1, jobs));
    }
    MemoryBudget budget(options.memoryBudget ? options.memoryBudget : DefaultMemoryBudget());
    const PictureFiles pictures = options.overlayFolder ? FilesOfPictures(options.pictures) : PictureFiles{};

    ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1, source.Total());
    OverlayNames overlayNames;
    const std::string folder = options.overlayFolder && !options.overlayPath->ends_with('/') ? *options.overlayPath + "/"
                                                                                              : options.overlayPath.value_or("");
    bool anyFailed = false;
    // Set once standard output has failed (by the job writing, under the runner's lock).
    std::atomic<int> outputError{0};
    const auto prepare = [&](BatchEntry entry) -> BatchTask {
        if (std::optional<std::string> notice = source.TakeNotice()) {
            std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(*notice).c_str());
        }
        Job job{std::move(entry), {}};
        if (options.overlayPath) {
            job.overlayPath = options.overlayFolder ? folder + overlayNames.Next(job.entry.path) : *options.overlayPath;
        }
        return [job = std::move(job), &options, &budget, &pictures] { return Process(options, job, budget, pictures); };
    };
    const auto emit = [&](Outcome& outcome) {
        if (!progress.Emit(outcome)) outputError = errno != 0 ? errno : EIO;
        anyFailed = anyFailed || outcome.failed;
        outcome = Outcome{};  // release the text once printed
    };
    const auto stopping = [&] { return StopRequested() || outputError != 0; };
    RunInOrder(source, jobs, prepare, emit, stopping);
    progress.Finish();
    if (const int signal = StopSignal()) {
        return 128 + signal;
    }
    if (outputError != 0) {
        // A reader that went away (a closed pipe) or a full device: the results are lost, so the
        // run has failed, and nothing more is analysed for nobody.
        std::fprintf(stderr, "zorva-axis: cannot write the results to standard output: %s\n",
                     std::strerror(outputError));
        return 1;
    }
    if (source.ReadProblem()) {
        std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(*source.ReadProblem()).c_str());
        anyFailed = true;
    }
    return anyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    InstallStopSignals();
    return ProcessAll(options);
}
