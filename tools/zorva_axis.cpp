// zorva-axis: the analysis without a window, for scripts and for machines without a display.
// Decodes each picture, runs the same edge map and axis search as the window, and prints one line per
// picture; --render writes the result screen the window would show as a PNG, --overlay the whole
// picture with its axis. Pictures come from the command line and from lists (--files-from).
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"

#include "analysis/analysis.h"
#include "app/analyse_picture.h"
#include "app/result_screen.h"
#include "app/utf8.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "overlay/overlay_names.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/png_write.h"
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
    "  --jobs N        analyse N pictures at a time (default: one per core); each analysis itself runs\n"
    "                  on one thread, as in the window\n"
    "  --render OUT.png\n"
    "                  also write the 200 x 240 result screen of the one PICTURE to OUT.png, as the\n"
    "                  window would show it (the time line shows the measured whole milliseconds)\n"
    "  --overlay OUT.png\n"
    "                  also write the whole PICTURE with the found axis drawn across it (the free\n"
    "                  search's segment as found), dashed white\n"
    "                  and red as in the window, the line wider on larger pictures\n"
    "  --overlay DIR/  the same for every picture, one PNG each in the folder DIR (made if missing),\n"
    "                  named after the picture: NAME.axis.png for NAME.jpg; a name that two pictures\n"
    "                  of the batch would share gets -2, -3 ... in input order, and characters that\n"
    "                  would make a name unsafe (control characters, bytes that are not UTF-8, a\n"
    "                  leading '-' or '.') become '_'; each output line names its overlay\n"
    "  --overlay-size N\n"
    "                  scale an overlay down with an area filter so its longer side is at most N\n"
    "                  pixels (1 to 8192; default 1024); smaller pictures keep their size\n"
    "  --files-from LIST\n"
    "                  also analyse the pictures named in the file LIST, one path a line ('-': read\n"
    "                  them from standard input); results stream out in input order as the pictures\n"
    "                  finish, and memory stays the same however long the list\n"
    "  -0, --null      the paths in LIST are separated by NUL bytes (as find -print0 writes them)\n"
    "  --quiet, -q     no progress line; without it a line on standard error shows, when that is a\n"
    "                  terminal and the batch has more than four pictures, how many are done (of how\n"
    "                  many), how many failed, pictures per second and the time left\n"
    "  --search lines  the default: the window's own search over its 50 fixed candidate lines, bit for\n"
    "                  bit what the window shows (all candidates pass near one point a third into the\n"
    "                  picture, so it suits pictures framed for it)\n"
    "  --search free   the free search: the dominant mirror axis at any angle and position, for photos;\n"
    "                  the segment covers the mirrored region. Lines read\n"
    "                    PATH: axis (x1, y1) to (x2, y2), angle A, score S, T ms\n"
    "                  with the score from 0 (no mirror match) to 1 (a perfect mirror image); --json\n"
    "                  writes file, width, height, search, score, angle, centre, axis and ms\n"
    "  --axes K        with --search free: the K strongest distinct axes (1 to 16), best first, as\n"
    "                  extra lines '  axis N: (x1, y1) to (x2, y2), angle A, score S' (--json: axes, a\n"
    "                  list of {axis, angle, score}); the first is the one on the main line\n"
    "  --help          this text\n"
    "  --version       print the version and end\n"
    "\n"
    "A picture that cannot be read or analysed gives 'PATH: error: REASON' on stderr (with --json a line\n"
    "with file and error on stdout) and the tool goes on with the next. Relative paths are taken from the\n"
    "current folder.\n"
    "Exit status: 0 when every picture succeeded, 1 when any failed, 2 for a usage error.\n";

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
           "], \"angle\": " + FloatText(f.angle) + ", \"score\": " + FloatText(f.score) + "}";
}

std::string FreeJsonLine(const std::string& path, const DecodedPicture& image, const Analysis& a, bool listAxes,
                         const std::string& overlay) {
    const FreeAxis& f = a.freeAxes.front();
    std::string line = "{\"file\": " + JsonString(path) + ", \"width\": " + std::to_string(image.fullWidth) +
                       ", \"height\": " + std::to_string(image.fullHeight) + ", \"search\": \"free\", \"score\": " +
                       FloatText(f.score) + ", \"angle\": " + FloatText(f.angle) + ", \"centre\": [" + FloatText(f.centreX) +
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
                "), angle " + FloatText(f.angle) + ", score " + FloatText(f.score);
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
        outcome.err = path + ": error: " + reason + "\n";
    }
    return outcome;
}

// The result screen as the window shows it, with the measured time in whole milliseconds.
std::optional<std::string> Render(const std::string& outPath, const PixelImage& image, const Analysis& a) {
    Canvas canvas = MakeCanvas(resultScreenWidth, resultScreenHeight);
    const DrawableImage drawable = MakeDrawableImage(image, defaultDrawableFlags);
    DrawResultScreen(canvas, static_cast<int32_t>(a.ms), drawable, PixelImageWidth(image), DrawnSegment(a));
    if (Result<void> written = WriteSurfacePng(BackBuffer(canvas), outPath); !written) return written.Error().phrase;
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
// axis across the whole picture, the free search's segment as found.
std::optional<std::string> WriteOverlay(const std::string& outPath, const std::string& picturePath,
                                        const DecodedPicture& decoded, const Analysis& a, int32_t overlaySide) {
    std::error_code error;
    if (std::filesystem::equivalent(picturePath, outPath, error)) {
        return std::string("it is the picture itself");
    }
    const PixelImage& image = decoded.picture;
    const AxisSegment drawn =
        a.freeAxes.empty() ? AcrossPicture(a.result.axis, image.width, image.height) : SegmentOnHeldPicture(DrawnSegment(a), decoded);
    const Canvas overlay = RenderOverlay(image, std::span(&drawn, 1), overlaySide);
    if (Result<void> written = WriteSurfacePng(BackBuffer(overlay), outPath); !written) return written.Error().phrase;
    return std::nullopt;
}

// What the decoder must give: the free search and the overlay work on reduced pictures, so only as
// many pixels as they use; the lines search and the rendered screen take every pixel.
DecodeRequest DecodeNeeds(const Options& options, const Job& job) {
    if (options.search != Search::free || options.renderPath) return {};
    return {std::max(freeSearchLeastHeldSide, job.overlayPath.empty() ? 0 : options.overlaySide)};
}

Outcome Process(const Options& options, const Job& job) {
    const std::string& path = job.entry.path;
    if (job.entry.problem) {
        return Failure(options, path, *job.entry.problem);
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
    Outcome outcome;
    if (free) {
        const bool listAxes = options.axes > 0;
        outcome.out = options.json ? FreeJsonLine(path, *decoded, analysis, listAxes, job.overlayPath)
                                   : FreeHumanLine(path, analysis, listAxes, job.overlayPath);
    } else {
        outcome.out = options.json ? JsonLine(path, image, analysis,
                                              options.searchGiven ? "\"search\": \"lines\", " : "", job.overlayPath)
                                   : HumanLine(path, analysis, job.overlayPath);
    }
    if (options.renderPath) {
        if (auto problem = Render(*options.renderPath, image, analysis)) {
            Outcome failed = Failure(options, path, "cannot write " + *options.renderPath + ": " + *problem);
            failed.out = outcome.out + failed.out;
            return failed;
        }
    }
    if (!job.overlayPath.empty()) {
        if (auto problem = WriteOverlay(job.overlayPath, path, *decoded, analysis, options.overlaySide)) {
            Outcome failed = Failure(options, path, "cannot write the overlay " + job.overlayPath + ": " + *problem);
            failed.out = outcome.out + failed.out;
            return failed;
        }
    }
    return outcome;
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "zorva-axis: %s\n(zorva-axis --help shows the usage)\n", message.c_str());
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

Options ParseOptions(int argc, char** argv) {
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.pictures.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("zorva-axis %s\n", zorvaVersion);
            std::exit(0);
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--jobs" || arg == "-j") {
            if (i + 1 >= argc) UsageError(arg + " needs a number");
            options.jobs = static_cast<unsigned>(WholeNumber(arg, argv[++i], 1, 1024));
        } else if (arg == "--search") {
            if (i + 1 >= argc) UsageError("--search needs 'lines' or 'free'");
            const std::string value = argv[++i];
            if (value != "lines" && value != "free") UsageError("--search takes 'lines' or 'free', not '" + value + "'");
            options.search = value == "free" ? Search::free : Search::lines;
            options.searchGiven = true;
        } else if (arg == "--axes") {
            if (i + 1 >= argc) UsageError("--axes needs a number");
            const std::string value = argv[++i];
            int32_t axes = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), axes);
            if (error != std::errc() || end != value.data() + value.size() || axes < 1 || axes > 16) {
                UsageError("--axes needs a whole number from 1 to 16, not '" + value + "'");
            }
            options.axes = axes;
        } else if (arg == "--render") {
            if (i + 1 >= argc) UsageError("--render needs the path of the PNG to write");
            options.renderPath = argv[++i];
        } else if (arg == "--overlay") {
            if (i + 1 >= argc) UsageError("--overlay needs the path of the PNG to write, or a folder");
            options.overlayPath = argv[++i];
        } else if (arg == "--overlay-size") {
            if (i + 1 >= argc) UsageError("--overlay-size needs a number");
            options.overlaySide = static_cast<int32_t>(WholeNumber(arg, argv[++i], 1, largestOverlaySide));
        } else if (arg == "--files-from") {
            if (i + 1 >= argc) UsageError("--files-from needs the path of a list, or - for standard input");
            options.filesFrom = argv[++i];
        } else if (arg == "-0" || arg == "--null") {
            options.nulSeparated = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else {
            UsageError("unknown option '" + arg + "'");
        }
    }
    CheckOptionsTogether(options);
    if (options.axes > 0 && options.search != Search::free) UsageError("--axes needs --search free");
    return options;
}

// The folder for the overlays, made when missing; a usage error when it cannot be.
void MakeOverlayFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        UsageError("cannot make the overlay folder '" + folder + "'" + (error ? ": " + error.message() : std::string()));
    }
}

// Analyses every picture of the batch on the jobs and prints each outcome in input order, as soon as
// it and all before it are done. False when any picture failed.
bool ProcessAll(const Options& options) {
    PathSource source(options.pictures, options.filesFrom, options.nulSeparated);
    if (const std::optional<std::string> problem = source.Open()) {
        std::fprintf(stderr, "zorva-axis: %s\n", problem->c_str());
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

    ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1, source.Total());
    OverlayNames overlayNames;
    const std::string folder = options.overlayFolder && !options.overlayPath->ends_with('/') ? *options.overlayPath + "/"
                                                                                              : options.overlayPath.value_or("");
    bool anyFailed = false;
    const auto prepare = [&](BatchEntry entry) -> BatchTask {
        Job job{std::move(entry), {}};
        if (options.overlayPath) {
            job.overlayPath = options.overlayFolder ? folder + overlayNames.Next(job.entry.path) : *options.overlayPath;
        }
        return [job = std::move(job), &options] { return Process(options, job); };
    };
    const auto emit = [&](Outcome& outcome) {
        progress.Emit(outcome);
        anyFailed = anyFailed || outcome.failed;
        outcome = Outcome{};  // release the text once printed
    };
    RunInOrder(source, jobs, prepare, emit);
    progress.Finish();
    if (source.ReadProblem()) {
        std::fprintf(stderr, "zorva-axis: %s\n", source.ReadProblem()->c_str());
        anyFailed = true;
    }
    return !anyFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    return ProcessAll(options) ? 0 : 1;
}
