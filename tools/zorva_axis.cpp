// zorva-axis: the analysis without a window, for scripts and for machines without a display.
// Decodes each picture, runs the same edge map and axis search as the window, and prints one line per
// picture; --render writes the result screen the window would show as a PNG.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "app/result_screen.h"
#include "platform/canvas.h"
#include "platform/decode.h"
#include "platform/png_write.h"
#include "version/version.h"

namespace {

constexpr const char* usageText =
    "Usage: zorva-axis [--json] [--jobs N] PICTURE...\n"
    "       zorva-axis --render OUT.png PICTURE\n"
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
    "  --help          this text\n"
    "  --version       print the version and end\n"
    "\n"
    "A picture that cannot be read or analysed gives 'PATH: error: REASON' on stderr (with --json a line\n"
    "with file and error on stdout) and the tool goes on with the next. Relative paths are taken from the\n"
    "current folder.\n"
    "Exit status: 0 when every picture succeeded, 1 when any failed, 2 for a usage error.\n";

struct Options {
    bool json = false;
    unsigned jobs = 0;  // 0: one per core
    std::optional<std::string> renderPath;
    std::vector<std::string> pictures;
};

struct Outcome {
    std::string out;  // for stdout
    std::string err;  // for stderr
    bool failed = false;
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

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    uint32_t code = lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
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

struct Analysis {
    AxisSearchResult result;
    int32_t edgePoints = 0;
    double ms = 0.0;
};

// The timed interval is the one the window reports: building the edge map and searching the axis.
std::optional<std::string> Analyse(const PixelImage& image, Analysis& analysis) {
    AnalysisState state;
    const auto start = std::chrono::steady_clock::now();
    if (auto problem = BuildEdgeMap(state, image, PixelImageWidth(image))) {
        return problem;
    }
    analysis.result = SearchSymmetryAxis(state);
    const auto end = std::chrono::steady_clock::now();
    analysis.ms = std::chrono::duration<double, std::milli>(end - start).count();
    analysis.edgePoints = state.lastEdge + 1;
    return std::nullopt;
}

std::string JsonLine(const std::string& path, const PixelImage& image, const Analysis& a) {
    const AxisSegment& s = a.result.axis;
    return "{\"file\": " + JsonString(path) + ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) + ", \"edgePoints\": " + std::to_string(a.edgePoints) +
           ", \"hits\": " + std::to_string(a.result.hits) + ", \"angle\": " + FloatText(a.result.angle) +
           ", \"centre\": [" + FloatText(a.result.centre.x) + ", " + FloatText(a.result.centre.y) + "], \"axis\": [" +
           FloatText(s.x1) + ", " + FloatText(s.y1) + ", " + FloatText(s.x2) + ", " + FloatText(s.y2) +
           "], \"ms\": " + DoubleText(a.ms) + "}\n";
}

std::string HumanLine(const std::string& path, const Analysis& a) {
    const AxisSegment& s = a.result.axis;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", a.ms);
    return path + ": axis (" + FloatText(s.x1) + ", " + FloatText(s.y1) + ") to (" + FloatText(s.x2) + ", " +
           FloatText(s.y2) + "), angle " + FloatText(a.result.angle) + ", " + std::to_string(a.result.hits) +
           " hits, " + std::to_string(a.edgePoints) + " edge points, " + ms + " ms\n";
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
    ResetCanvas(200, 240);
    const DrawableImage drawable = MakeDrawableImage(image, -1);
    DrawResultScreen(static_cast<int32_t>(a.ms), drawable, PixelImageWidth(image), a.result.axis);
    if (Result<void> written = WriteSurfacePng(BackBuffer(), outPath); !written) return written.Error().phrase;
    return std::nullopt;
}

Outcome Process(const Options& options, const std::string& path) {
    const DecodeResult decoded = DecodeImageFile(path);
    if (!decoded) {
        return Failure(options, path, decoded.Error().phrase);
    }
    Analysis analysis;
    if (auto problem = Analyse(*decoded, analysis)) {
        return Failure(options, path, *problem);
    }
    Outcome outcome;
    outcome.out = options.json ? JsonLine(path, *decoded, analysis) : HumanLine(path, analysis);
    if (options.renderPath) {
        if (auto problem = Render(*options.renderPath, *decoded, analysis)) {
            Outcome failed = Failure(options, path, "cannot write " + *options.renderPath + ": " + *problem);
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
            const std::string value = argv[++i];
            unsigned jobs = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (error != std::errc() || end != value.data() + value.size() || jobs == 0 || jobs > 1024) {
                UsageError("--jobs needs a whole number from 1 to 1024, not '" + value + "'");
            }
            options.jobs = jobs;
        } else if (arg == "--render") {
            if (i + 1 >= argc) UsageError("--render needs the path of the PNG to write");
            options.renderPath = argv[++i];
        } else {
            UsageError("unknown option '" + arg + "'");
        }
    }
    if (options.pictures.empty()) UsageError("no picture given");
    if (options.renderPath && options.pictures.size() != 1) UsageError("--render takes exactly one picture");
    return options;
}

// Analyses the pictures on `jobs` threads and prints each outcome in the order given, as soon as it
// and all before it are done.
bool ProcessAll(const Options& options) {
    const size_t count = options.pictures.size();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = static_cast<unsigned>(std::min<size_t>(options.jobs ? options.jobs : cores, count));

    std::vector<Outcome> outcomes(count);
    std::vector<char> done(count, 0);
    std::atomic<size_t> next{0};
    std::mutex mutex;
    size_t printed = 0;
    bool anyFailed = false;

    const auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) {
            Outcome outcome = Process(options, options.pictures[i]);
            std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
            done[i] = 1;
            while (printed < count && done[printed]) {
                Outcome& o = outcomes[printed];
                std::fputs(o.out.c_str(), stdout);
                std::fputs(o.err.c_str(), stderr);
                std::fflush(stdout);
                anyFailed = anyFailed || o.failed;
                o = Outcome{};  // release the text once printed
                ++printed;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(worker);
    worker();
    for (auto& thread : threads) thread.join();
    return !anyFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    return ProcessAll(options) ? 0 : 1;
}
