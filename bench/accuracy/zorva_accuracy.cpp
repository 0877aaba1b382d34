// zorva-accuracy: runs the free search over a folder of labelled photos and prints how many axes it
// finds correctly, top-1, by the rule in accuracy_rule.h, with the non-vertical subset and the median
// search time (decode excluded).
//
//   zorva-accuracy [--verbose] FOLDER CSV
//
// CSV: a header line, then name,x1,y1,x2,y2,width,height per photo; the photo is FOLDER/name, or
// FOLDER/name.jpg (then .png, .bmp) when the name has no extension of its own.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_rule.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "platform/decode.h"

namespace {

// CPU time of this thread in ms: on a machine shared with other work the wall-clock time also counts
// the time the search waited for a core, this does not.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

struct Labelled {
    std::string name;
    accuracy::Segment truth;
};

bool ReadCsv(const std::string& path, std::vector<Labelled>& rows, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || (number == 1 && line.rfind("name", 0) == 0)) continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Labelled row;
        if (!(fields >> row.name >> row.truth.x1 >> row.truth.y1 >> row.truth.x2 >> row.truth.y2)) {
            problem = path + ": line " + std::to_string(number) + " is not name,x1,y1,x2,y2,...";
            return false;
        }
        rows.push_back(row);
    }
    return true;
}

std::string PicturePath(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name;
    if (name.find('.') != std::string::npos) return base;
    for (const char* extension : {".jpg", ".png", ".bmp"}) {
        if (std::ifstream(base + extension)) return base + extension;
    }
    return base + ".jpg";
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::puts("Usage: zorva-accuracy [--verbose] FOLDER CSV\n"
                      "Runs the free search on every photo listed in CSV (name,x1,y1,x2,y2,width,height) and\n"
                      "prints correct/total, the non-vertical subset and the median search time in ms (wall clock,\n"
                      "and the CPU time of the search in brackets).");
            return 0;
        } else {
            arguments.push_back(arg);
        }
    }
    if (arguments.size() != 2) {
        std::fputs("zorva-accuracy: needs FOLDER and CSV (zorva-accuracy --help)\n", stderr);
        return 2;
    }
    std::vector<Labelled> rows;
    std::string problem;
    if (!ReadCsv(arguments[1], rows, problem)) {
        std::fprintf(stderr, "zorva-accuracy: %s\n", problem.c_str());
        return 1;
    }
    int32_t correct = 0, nonVertical = 0, nonVerticalCorrect = 0, failed = 0;
    std::vector<double> times, cpuTimes;
    for (const Labelled& row : rows) {
        const std::string path = PicturePath(arguments[0], row.name);
        // Decoded as zorva-axis --search free decodes it: reduced to what the search needs.
        const Result<DecodedPicture> decoded = DecodeImageFileFor(path, {freeSearchLeastHeldSide});
        if (!decoded) {
            std::fprintf(stderr, "%s: error: %s\n", path.c_str(), decoded.Error().phrase.c_str());
            ++failed;
            continue;
        }
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        std::vector<FreeAxis> axes{FindFreeAxis(decoded->picture)};
        PlaceOnWholePicture(axes, decoded->picture.width, decoded->picture.height, decoded->fullWidth, decoded->fullHeight);
        const FreeAxis axis = axes.front();
        const auto end = std::chrono::steady_clock::now();
        cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        const accuracy::Segment detected{axis.x1, axis.y1, axis.x2, axis.y2};
        const bool right = accuracy::IsCorrect(detected, row.truth);
        const bool tilted = accuracy::IsNonVertical(row.truth);
        correct += right;
        nonVertical += tilted;
        nonVerticalCorrect += tilted && right;
        if (verbose) {
            std::printf("%-12s %s%s found (%.0f, %.0f)-(%.0f, %.0f) score %.3f, true (%.0f, %.0f)-(%.0f, %.0f), %.1f ms\n",
                        row.name.c_str(), right ? "ok  " : "MISS", tilted ? " tilted" : "       ", axis.x1, axis.y1,
                        axis.x2, axis.y2, axis.score, row.truth.x1, row.truth.y1, row.truth.x2, row.truth.y2,
                        times.back());
        }
    }
    std::printf("correct %d/%zu, non-vertical %d/%d, median %.1f ms (CPU %.1f ms)\n", correct, times.size(),
                nonVerticalCorrect, nonVertical, Median(times), Median(cpuTimes));
    return failed ? 1 : 0;
}
