#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "axes_list.h"
#include "axisjob/axis_job.h"
#include "axisjob/memory_budget.h"
#include "base/printed_answer.h"
#include "terminal_text.h"
#include "version/version.h"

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
// The rules of scoring given axes: no search runs, so nothing of a search's goes with them.
void CheckScoring(const Options& options) {
    const char* scoring = options.scoreAxesFile ? "--score-axes" : "--score-axis";
    if (options.scoreAxesFile && !options.scoreAxes.empty()) UsageError("--score-axes and --score-axis cannot go together");
    if (options.searchGiven || options.axes > 0 || options.renderPath || options.overlayPath) {
        UsageError(std::string(scoring) + " scores the axes given: no --search, --axes, --render or --overlay with it");
    }
    if (options.scoreAxesFile && (!options.pictures.empty() || options.filesFrom)) {
        UsageError("--score-axes names the pictures itself: no PICTURE or --files-from with it");
    }
    if (!options.scoreAxesFile && options.pictures.empty() && !options.filesFrom) UsageError("no picture given");
    if (options.nulSeparated && !options.filesFrom) UsageError("-0 goes with --files-from");
    if (options.mapPath && options.scoreAxes.empty()) UsageError("--map goes with --score-axis");
    if (options.mapPath && (options.filesFrom || options.pictures.size() != 1)) UsageError("--map takes exactly one picture");
}

void CheckOptionsTogether(Options& options) {
    const bool batch = options.filesFrom || options.pictures.size() != 1;
    if (options.Scoring()) {
        CheckScoring(options);
        if (options.overlaySide != defaultOverlaySide && !options.mapPath)
            UsageError("--overlay-size goes with --overlay or --map");
        return;
    }
    if (options.mapPath) UsageError("--map goes with --score-axis");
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
    optionScoreAxis,
    optionScoreAxes,
    optionMap,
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
    {"score-axis", required_argument, nullptr, optionScoreAxis},
    {"score-axes", required_argument, nullptr, optionScoreAxes},
    {"map", required_argument, nullptr, optionMap},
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
        case optionScoreAxis:
            return "--score-axis needs X1,Y1,X2,Y2 or X1,Y1,X2,Y2,HALFWIDTH";
        case optionScoreAxes:
            return "--score-axes needs the path of a list of JSON lines, or - for standard input";
        case optionMap:
            return "--map needs the path of the PNG to write";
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
    if (error != std::errc() || end != value.data() + value.size() || axes < 1 || axes > largestAxisCount) {
        UsageError("--axes needs a whole number from 1 to " + std::to_string(largestAxisCount) + ", not '" + value + "'");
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
    if (value.empty() && (code == optionRender || code == optionOverlay || code == optionMap || code == optionScoreAxes)) {
        UsageError(MissingValue(code, given));
    }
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
        case optionScoreAxis: {
            const Result<scoring::AxisQuery> axis = ParseAxisArgument(value);
            if (!axis) UsageError("--score-axis: " + axis.Error().phrase);
            if (options.scoreAxes.size() >= mostScoredAxes) {
                UsageError("--score-axis: at most " + std::to_string(mostScoredAxes) + " axes at once");
            }
            options.scoreAxes.push_back(*axis);
            break;
        }
        case optionScoreAxes:
            options.scoreAxesFile = value;
            break;
        case optionMap:
            options.mapPath = value;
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
