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
#include "overlay/overlay_names.h"
#include "overlay/picture_overlay.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/png_write.h"

namespace {

constexpr const char* usageText =
    "Usage: zorva-axis [--json] [--jobs N] [--quiet] PICTURE...\n"
    "       zorva-axis [--json] [--jobs N] [--quiet] --files-from LIST [-0] [PICTURE...]\n"
    "       zorva-axis --render OUT.png PICTURE\n"
    "       zorva-axis --overlay OUT.png PICTURE\n"
    "       zorva-axis --overlay DIR/ [--overlay-size N] PICTURE... | --files-from LIST\n"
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
    "                  also write the whole PICTURE with the found axis drawn across it, dashed white\n"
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
    "  --help          this text\n"
    "\n"
    "A picture that cannot be read or analysed gives 'PATH: error: REASON' on stderr (with --json a line\n"
    "with file and error on stdout) and the tool goes on with the next. Relative paths are taken from the\n"
    "current folder.\n"
    "Exit status: 0 when every picture succeeded, 1 when any failed, 2 for a usage error.\n";

struct Options {
    bool json = false;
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

// The analysis as the window times it, read on a finer clock: milliseconds with their fraction.
using Analysis = PictureAnalysis<std::chrono::steady_clock::time_point>;

double Milliseconds(const Analysis& a) { return std::chrono::duration<double, std::milli>(a.end - a.start).count(); }

std::string JsonLine(const std::string& path, const PixelImage& image, const Analysis& a, const std::string& overlay) {
    const AxisSegment& s = a.search.axis;
    return "{\"file\": " + JsonString(path) + ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) + ", \"edgePoints\": " + std::to_string(a.edgePoints) +
           ", \"hits\": " + std::to_string(a.search.hits) + ", \"angle\": " + FloatText(a.search.angle) +
           ", \"centre\": [" + FloatText(a.search.centre.x) + ", " + FloatText(a.search.centre.y) + "], \"axis\": [" +
           FloatText(s.x1) + ", " + FloatText(s.y1) + ", " + FloatText(s.x2) + ", " + FloatText(s.y2) +
           "], \"ms\": " + DoubleText(Milliseconds(a)) +
           (overlay.empty() ? std::string() : ", \"overlay\": " + JsonString(overlay)) + "}\n";
}

std::string HumanLine(const std::string& path, const Analysis& a, const std::string& overlay) {
    const AxisSegment& s = a.search.axis;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", Milliseconds(a));
    return path + ": axis (" + FloatText(s.x1) + ", " + FloatText(s.y1) + ") to (" + FloatText(s.x2) + ", " +
           FloatText(s.y2) + "), angle " + FloatText(a.search.angle) + ", " + std::to_string(a.search.hits) +
           " hits, " + std::to_string(a.edgePoints) + " edge points, " + ms + " ms" +
           (overlay.empty() ? std::string() : ", overlay " + overlay) + "\n";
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
    DrawResultScreen(canvas, static_cast<int32_t>(Milliseconds(a)), drawable, a.side, a.search.axis);
    std::string problem = WriteSurfacePng(BackBuffer(canvas), outPath);
    if (!problem.empty()) return problem;
    return std::nullopt;
}

// The whole picture with its axis drawn across it, scaled down into the overlay size.
std::optional<std::string> WriteOverlay(const std::string& outPath, const std::string& picturePath,
                                        const PixelImage& image, const Analysis& a, int32_t overlaySide) {
    std::error_code error;
    if (std::filesystem::equivalent(picturePath, outPath, error)) {
        return std::string("it is the picture itself");
    }
    const AxisSegment across = AcrossPicture(a.search.axis, image.width, image.height);
    const Canvas overlay = RenderOverlay(image, std::span(&across, 1), overlaySide);
    std::string problem = WriteSurfacePng(BackBuffer(overlay), outPath);
    if (!problem.empty()) return problem;
    return std::nullopt;
}

Outcome Process(const Options& options, const Job& job) {
    const std::string& path = job.entry.path;
    if (job.entry.problem) {
        return Failure(options, path, *job.entry.problem);
    }
    const DecodeResult decoded = DecodeImageFile(path);
    if (!decoded) {
        return Failure(options, path, decoded.error);
    }
    AnalysisState state;
    const Analysis analysis = AnalysePicture(state, *decoded.image, std::chrono::steady_clock::now);
    if (analysis.problem) {
        return Failure(options, path, *analysis.problem);
    }
    Outcome outcome;
    outcome.out = options.json ? JsonLine(path, *decoded.image, analysis, job.overlayPath)
                               : HumanLine(path, analysis, job.overlayPath);
    if (options.renderPath) {
        if (auto problem = Render(*options.renderPath, *decoded.image, analysis)) {
            Outcome failed = Failure(options, path, "cannot write " + *options.renderPath + ": " + *problem);
            failed.out = outcome.out + failed.out;
            return failed;
        }
    }
    if (!job.overlayPath.empty()) {
        if (auto problem = WriteOverlay(job.overlayPath, path, *decoded.image, analysis, options.overlaySide)) {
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
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--jobs" || arg == "-j") {
            if (i + 1 >= argc) UsageError(arg + " needs a number");
            options.jobs = static_cast<unsigned>(WholeNumber(arg, argv[++i], 1, 1024));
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
