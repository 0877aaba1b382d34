#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/printed_answer.h"
#include "memory_budget.h"
#include "terminal_text.h"
#include "version/version.h"

const char* const usageText =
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
    "                  on one thread, as in the window; the cores the jobs leave free decode a large\n"
    "                  JPEG in parts side by side, to the same pixels\n"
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
    "written, 2 for a usage error, 129 (SIGHUP), 130 (SIGINT) or 143 (SIGTERM) when a signal stopped\n"
    "the batch (the lines printed stay; no partial file is left).\n";

namespace {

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

// Whether two output paths name the same file once written: the same name in the same folder. Links
// are replaced, never written through, so only the folders are resolved, not the names themselves.
bool SameOutput(const std::string& a, const std::string& b) {
    const auto written = [](const std::string& path) {
        const std::filesystem::path given(path);
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::weakly_canonical(
            given.parent_path().empty() ? std::filesystem::path(".") : given.parent_path(), error);
        return folder / given.filename();
    };
    return written(a) == written(b);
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
            UsageError("--overlay with several pictures needs a folder (a path ending in /), not '" + *options.overlayPath + "'");
        }
        // Written one after the other, the overlay would replace the screen just written.
        if (options.renderPath && !options.overlayFolder && SameOutput(*options.renderPath, *options.overlayPath)) {
            UsageError("--render and --overlay name the same file, '" + *options.overlayPath + "'");
        }
    }
    if (options.axes > 0 && options.search != Search::free) UsageError("--axes needs --search free");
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
        case 'j':
            return given + " needs a number";
        case optionSearch:
            return "--search needs 'lines' or 'free'";
        case optionAxes:
            return "--axes needs a number";
        case optionRender:
            return "--render needs the path of the PNG to write";
        case optionOverlay:
            return "--overlay needs the path of the PNG to write, or a folder";
        case optionOverlaySize:
            return "--overlay-size needs a number";
        case optionFilesFrom:
            return "--files-from needs the path of a list, or - for standard input";
        case optionMemoryBudget:
            return "--memory-budget needs a size such as 512M or 4G";
        default:
            return given + " needs a value";
    }
}

// The option as written, without a value glued to it ("--jobs=x" gives "--jobs", "-qj" gives "-j").
std::string OptionAsGiven(const char* word, int code) {
    const std::string text = word != nullptr ? word : "";
    if (text.starts_with("--")) return text.substr(0, text.find('='));
    return code > 0 && code < 256 ? std::string("-") + static_cast<char>(code) : text;
}

// The word the option getopt_long just gave was in: the last one taken, or the one before when the
// option's value was the word after it.
const char* OptionWord(char** argv, int code) {
    const bool valueTaken = code == ':' || (code != '?' && optarg != nullptr);
    if (valueTaken && optind >= 2 && optarg == argv[optind - 1] && std::string(argv[optind - 2]).starts_with('-')) {
        return argv[optind - 2];
    }
    return argv[optind - 1];
}

// Ends the program after --help or --version, with status 1 when standard output failed them.
[[noreturn]] void EndAfterPrinting() { std::exit(PrintedAnswerStatus("zorva-axis")); }

Search SearchNamed(const std::string& value) {
    if (value != "lines" && value != "free") UsageError("--search takes 'lines' or 'free', not '" + value + "'");
    return value == "free" ? Search::free : Search::lines;
}

int32_t AxesCount(const std::string& value) {
    int32_t axes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), axes);
    if (error != std::errc() || end != value.data() + value.size() || axes < 1 || axes > 16) {
        UsageError("--axes needs a whole number from 1 to 16, not '" + value + "'");
    }
    return axes;
}

uint64_t BudgetSize(const std::string& value) {
    const std::optional<uint64_t> bytes = ParseMemorySize(value);
    if (!bytes || *bytes < smallestBudget || *bytes > largestBudget) {
        UsageError("--memory-budget needs a size such as 512M or 4G, from 16M to 1T, not '" + value + "'");
    }
    return *bytes;
}

// The options without a value: true when `code` was one.
bool TakeFlag(Options& options, int code) {
    switch (code) {
        case 'h':
            std::fputs(usageText, stdout);
            EndAfterPrinting();
        case optionVersion:
            std::printf("zorva-axis %s\n", zorvaVersion);
            EndAfterPrinting();
        case optionJson:
            options.json = true;
            return true;
        case '0':
            options.nulSeparated = true;
            return true;
        case 'q':
            options.quiet = true;
            return true;
        default:
            return false;
    }
}

void TakeValue(Options& options, int code, const std::string& given, const std::string& value) {
    // An empty path names no file: taken, it would write nothing and say nothing of it.
    if (value.empty() && (code == optionRender || code == optionOverlay)) UsageError(MissingValue(code, given));
    switch (code) {
        case 'j':
            options.jobs = static_cast<unsigned>(WholeNumber(given, value, 1, 1024));
            break;
        case optionSearch:
            options.search = SearchNamed(value);
            options.searchGiven = true;
            break;
        case optionAxes:
            options.axes = AxesCount(value);
            break;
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
        case optionMemoryBudget:
            options.memoryBudget = BudgetSize(value);
            break;
    }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options options;
    opterr = 0;  // the tool says what is wrong in its own words
    for (int code; (code = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1;) {
        const char* word = OptionWord(argv, code);
        if (code == ':') UsageError(MissingValue(optopt, OptionAsGiven(word, optopt)));
        if (code == '?') {
            if (optopt >= 256) UsageError(OptionAsGiven(word, 0) + " takes no value");
            UsageError("unknown option '" + OptionAsGiven(word, optopt) + "'");
        }
        if (!TakeFlag(options, code)) TakeValue(options, code, OptionAsGiven(word, code), optarg != nullptr ? optarg : "");
    }
    for (int i = optind; i < argc; ++i)
        options.pictures.emplace_back(argv[i]);
    CheckOptionsTogether(options);
    return options;
}
